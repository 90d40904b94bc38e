#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Minimal JSON output helpers for one-line records.
namespace Json
{
// A JSON string literal of s (UTF-8, with quotes and control characters escaped).
std::string quote (const juce::String& s);
// A number with enough digits to read back the same double.
std::string number (double v);
} // namespace Json
