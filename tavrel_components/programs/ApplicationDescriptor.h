#pragma once

#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** Who an application is: its numeric identity and version, its names, its vendor and the
    texts derived from them. Program banks record the descriptor's internal name and version.

    Set up once by its owner (the application's own subclass sets its values in its
    constructor) and only read afterwards; no lock.

    Version numbers have four decimal digits, major first: 1234 is "1.2.3" (short form) and
    "1.2.3.4" (long form). */
class ApplicationDescriptor
{
public:
    ApplicationDescriptor();
    ApplicationDescriptor(ApplicationDescriptor const&) = default;
    ApplicationDescriptor& operator=(ApplicationDescriptor const&) = default;
    virtual ~ApplicationDescriptor();

    /** Same id and same name (exact; a null name equals nothing). */
    virtual bool operator==(ApplicationDescriptor const& other) const;

    virtual int getId() const;
    virtual int getVersion() const;
    virtual int getNumParameters() const;
    virtual String const& getName() const;
    /** The internal name, or the name when the internal name is null or empty. */
    virtual String const& getInternalName() const;
    /** The short name, or the name when the short name is null or empty. */
    virtual String const& getShortName() const;
    virtual String const& getDescription() const;
    virtual String const& getVendor() const;
    virtual String const& getSite() const;
    virtual String const& getEmail() const;
    /** "com.", the vendor, ".", the name; spaces removed, lower case. */
    virtual String const& getProductIdentifier() const;
    /** The name, " v", the short version text, a space and the build's architecture. */
    virtual String const& getFullProductDescriptor() const;
    /** The long version text ("1.2.3.4") when `full`, the short one ("1.2.3") otherwise. */
    virtual String const& getVersionAsString(bool full) const;
    virtual String const& getInformations() const;
    virtual String const& getInternalId() const;
    virtual String const& getInternalVersion() const;

    virtual void setId(int newId);
    /** Also recomputes the version texts and the full product descriptor. */
    virtual void setVersion(int newVersion);
    virtual void setNumParameters(int count);
    /** Also recomputes the product identifier and the full product descriptor. */
    virtual void setName(String const& newName);
    virtual void setInternalName(String const& newName);
    virtual void setShortName(String const& newName);
    virtual void setDescription(String const& text);
    /** Also recomputes the product identifier. */
    virtual void setVendor(String const& newVendor);
    virtual void setSite(String const& text);
    virtual void setEmail(String const& text);
    virtual void setInformations(String const& text);
    virtual void setInternalId(String const& text);
    virtual void setInternalVersion(String const& text);
    /** Dotted text: the first part counts 1000, the second 100, the third 10, the fourth 1;
        later parts are ignored. Parts that are not numbers count as toInteger reads them. */
    virtual void setVersionFromString(String const& text);

    /** The short (A.B.C) or long (A.B.C.D) text of a version number. */
    static String versionText(int version, bool full);

private:
    void updateProductIdentifier();
    void updateFullProductDescriptor();

    int id = 0;
    int version = 100;
    int numParameters = 0;
    String name;
    String internalName;
    String shortName;
    String description;
    String vendor;
    String site;
    String email;
    String productIdentifier;
    String versionString;
    String longVersionString;
    String fullProductDescriptor;
    String informations;
    String architecture;
    String internalId;
    String internalVersion;
};

} // namespace Tavrel
