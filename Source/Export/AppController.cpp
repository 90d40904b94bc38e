#include "Export/AppController.h"

JUCE_IMPLEMENT_SINGLETON (AppController)

AppController::~AppController()
{
    clearSingletonInstance();
}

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
