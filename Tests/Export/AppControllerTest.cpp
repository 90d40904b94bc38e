/*
 * Checks that the controller's temp-file cleanup removes only the listed regular files, passes
 * over listed paths that never existed or are folders, and empties its list afterwards.
 */
#include "Export/AppController.h"
#include "Support/TempFiles.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
// The broadcaster expects the message system to exist.
class AppControllerLife : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A message manager is created only when none exists, and ownsMessageManager makes
        // TearDown delete only the one this fixture made.
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        {
            juce::MessageManager::getInstance();
            ownsMessageManager = true;
        }
    }

    void TearDown() override
    {
        if (ownsMessageManager)
            juce::MessageManager::deleteInstance();
    }

private:
    bool ownsMessageManager = false;
};
} // namespace

TEST_F (AppControllerLife, DeletingTempFilesRemovesListedFilesOnly)
{
    TempFolder dir;
    const auto listed = dir.write ("a.dmp", { 1, 2, 3 });
    const auto unlisted = dir.write ("b.dmp", { 4 });
    const auto folder = dir.file ("sub");
    folder.createDirectory();

    AppController app;
    app.tempFiles.add (listed.getFullPathName());
    // A path never written and a folder are listed too; the cleanup must pass over both without
    // failing.
    app.tempFiles.add (dir.file ("never written.repatch").getFullPathName());
    app.tempFiles.add (folder.getFullPathName());
    app.deleteTempFiles();

    EXPECT_FALSE (listed.exists());
    EXPECT_TRUE (unlisted.existsAsFile());
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (app.tempFiles.isEmpty());
}
