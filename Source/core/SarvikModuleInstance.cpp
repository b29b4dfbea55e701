/*
 * Builds modules from catalogue entries and ties each one's panel to its two processors. An entry
 * calls its builder; the Instance constructor then hands the processors and itself to the panel,
 * and later slot changes are passed on to that panel. Replacing the panel first detaches the old
 * one, then repeats the same wiring on the new one.
 */
#include "Source/core/SarvikModuleInstance.h"

SarvikModule::SarvikModule(Model m, Type::Value t, Tavrel::String const& n, Builder b)
    : model(m),
      type(t),
      name(n),
      builder(b)
{}

SarvikModule::Instance* SarvikModule::createInstance() const
{
    return builder(name);
}

int SarvikModule::ModelNameCaseInsensitiveComparator::compare(SarvikModule const& a, SarvikModule const& b) const
{
    return a.getName().compareToIgnoreCase(b.getName());
}

bool SarvikModule::ModelNameCaseInsensitiveComparator::equals(SarvikModule const& a, SarvikModule const& b) const
{
    // Differs from compare on purpose of identity: two models with the same name compare as 0 yet
    // are not equal.
    return a == b;
}

//======================================================================================================
void SarvikModule::PlainPanel::clearControlledInstances()
{
    controlled[0] = controlled[1] = nullptr;
    numControlled = 0;
}

void SarvikModule::PlainPanel::addControlledInstance(Tavrel::ProgrammableComponent* instance)
{
    if (numControlled < maxControlled)
        controlled[numControlled++] = instance;
}

Tavrel::ProgrammableComponent* SarvikModule::PlainPanel::getControlledInstance(int index) const
{
    return index >= 0 && index < numControlled ? controlled[index] : nullptr;
}

//======================================================================================================
SarvikModule::Instance::Instance(Model m, Panel* panel, Processor* left, Processor* right)
    : editor(panel),
      processors{left, right},
      model(m)
{
    if (editor != nullptr)
    {
        editor->setControlMode(Panel::instanceControlMode);
        editor->clearControlledInstances();
        editor->addControlledInstance(processors[0]);
        editor->addControlledInstance(processors[1]);
        editor->setModuleInstance(this);
    }
}

SarvikModule::Panel* SarvikModule::Instance::replaceEditor(Panel* panel)
{
    Panel* const former = editor;
    // Without this early return, the panel in place would be detached and also handed back for
    // deletion while still in use.
    if (former == panel)
        return nullptr;
    editor = panel;
    if (former != nullptr)
    {
        // The former panel acts on nothing any more, whatever still shows it until it is deleted.
        former->setModuleInstance(nullptr);
        former->clearControlledInstances();
    }
    if (editor != nullptr)
    {
        editor->setControlMode(former != nullptr ? former->getControlMode() : Panel::instanceControlMode);
        editor->clearControlledInstances();
        editor->addControlledInstance(processors[0]);
        editor->addControlledInstance(processors[1]);
        editor->setModuleInstance(this);
        // A panel that arrives after placement missed the earlier setSlotId call, so it is told
        // the current slot here.
        editor->onSlotIdChanged(slotId);
    }
    return former;
}

SarvikModule::Instance::~Instance()
{
    // The panel goes last, when its processors are already gone, so its destructor must not use
    // them.
    delete processors[0];
    delete processors[1];
    delete editor;
}

void SarvikModule::Instance::setSlotId(int id)
{
    slotId = id;
    if (editor != nullptr)
        editor->onSlotIdChanged(id);
}
