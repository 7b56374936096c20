#pragma once

// A look at XML text before the framework parses it. The framework's parser descends recursively
// into nested elements (and into entities declared by a document type), so text from outside the
// program (a damaged or hostile saved state or settings file) nested deeply enough exhausts the
// stack and ends the program before anything could be checked after parsing.

#include <juce_core/juce_core.h>

/** True when `text` opens more than `limit` elements. Every '<' that does not begin an XML
    declaration or processing instruction ("<?") or an end tag ("</") is counted, wherever it
    stands: the framework's parser can begin an element (or a document type, CDATA or comment)
    at no other place, so the count bounds the depth to which the text can nest, whatever it
    hides in quotes or comments. The framework writes a '<' inside an attribute value as "&lt;",
    so what it wrote itself is counted exactly. */
inline bool xmlTextOpensMoreElementsThan (const juce::String& text, int limit) noexcept
{
    int openings = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (p.getAndAdvance() != '<')
            continue;

        const auto next = *p;

        if (next != '?' && next != '/' && ++openings > limit)
            return true;
    }

    return false;
}
