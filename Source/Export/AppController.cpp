/*
 * Deletes the temporary files listed on the controller and empties the list.
 */
#include "Export/AppController.h"

void AppController::deleteTempFiles()
{
    for (const auto& path : tempFiles)
    {
        const juce::File file (path);
        if (file.existsAsFile())
            file.deleteFile();
    }
    tempFiles.clear();
}
