#pragma once

// Text forms of a section's transfer function, for diagnosis:
//
//     (empty line)
//     <indent><numerator terms>
//     <title><rule>[ Gain = <gain>]
//     <indent><denominator terms>
//
// every line ended by a line feed. The title is "Digital Filter TF = " or "Analog Filter TF = ",
// the indent as many spaces as the title has characters, the rule as many dashes as the longer
// terms line. Terms are joined with " + " (a negative coefficient reads "+ -"); coefficients are
// written with "%f", independently of the C locale.

#include "tavrel_core/text/String.h"

#include <string>

namespace Tavrel
{
namespace FilterSectionText
{

using TextType = Tavrel::String;

enum class Form
{
    digital, ///< terms in powers of z^-1: c, c*z^-1, c*z^-2, ...
    analog   ///< terms in powers of s: c, c*s, c*s^2, ...
};

/** A coefficient as "%f" writes it (fixed notation, six decimals), independently of the locale. */
inline TextType formatCoefficient(double value)
{
    return Tavrel::String::valueOf(value, "%f");
}

template <typename T>
std::string termsLine(Form form, T const* coefficients, int order)
{
    std::string line;
    for (int k = 0; k <= order; ++k)
    {
        if (k > 0)
            line += " + ";
        line += formatCoefficient((double)coefficients[k]).getCharPointer();
        std::string const power = Tavrel::String::valueOf(k, "%d").getCharPointer();
        if (form == Form::digital)
        {
            if (k >= 1)
                line += "*z^-" + power;
        }
        else if (k == 1)
        {
            line += "*s";
        }
        else if (k >= 2)
        {
            line += "*s^" + power;
        }
    }
    return line;
}

/** The four-line form of numerator over denominator; gain (may be null) is appended to the rule
    line when it is not empty. All characters are ASCII, so byte and character counts agree. */
template <typename T>
TextType describe(Form form, T const* numerator, T const* denominator, int order, TextType const* gain)
{
    std::string const title = form == Form::digital ? "Digital Filter TF = " : "Analog Filter TF = ";
    std::string const indent(title.size(), ' ');
    std::string const top = termsLine(form, numerator, order);
    std::string const bottom = termsLine(form, denominator, order);
    std::string const rule(top.size() > bottom.size() ? top.size() : bottom.size(), '-');

    std::string text = "\n";
    text += indent + top + "\n";
    text += title + rule;
    if (gain != nullptr && !gain->isEmpty())
        text += std::string(" Gain = ") + gain->getCharPointer();
    text += "\n";
    text += indent + bottom + "\n";
    return TextType(text);
}

} // namespace FilterSectionText
} // namespace Tavrel
