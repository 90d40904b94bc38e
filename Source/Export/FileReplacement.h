#pragma once

#include <juce_core/juce_core.h>

// Puts finished files in the place of the files they replace.
//
// A finished file is written beside its target under another name (a
// juce::TemporaryFile) and then renamed over the target. A rename within one
// folder swaps the name over in one step, so a reader sees either the older
// file or the new one, never a missing or partial file, and a failure leaves
// the older file as it was.
namespace FileReplacement
{
// Renames `finished` over `target`. The target is not deleted first. On a
// failure nothing has changed and the result names the target and the cause.
juce::Result replace (const juce::File& finished, const juce::File& target);

// Renames each finished file over its target (same index) as one set: either
// every target ends up holding its new file, or every target is as it was
// (holding its older file, or absent when there was none).
//
// Before the first rename each older target is kept under a hidden sibling
// name: a hard link where the file system has them, so the target's name is
// never without a file; otherwise the older file is renamed aside just before
// its new file takes the name. When a rename fails, the targets already
// replaced get their older files back (a rename again, one step each) or,
// where there was none, lose the new file; then the kept copies go. The
// guarantee ends where the file system refuses even that restoring rename,
// or when the process dies half way: then the result says which older file
// could not be put back and where it is kept.
//
// Finished files that were not renamed stay where they are; their owner
// deletes them. Targets that are folders are never moved or backed up (a
// file cannot be renamed over a folder, so such a set fails).
juce::Result replaceAll (const juce::Array<juce::File>& finished, const juce::Array<juce::File>& targets);
} // namespace FileReplacement
