// Writes the demo tune as a gzip-compressed VGM file.
// Usage: corvane-make-demo OUTPUT.vgz [LOOP_BARS]

#include "Support/DemoSong.h"
#include "Support/VgmBuilder.h"

#include <cstdio>
#include <cstdlib>

// Returns 2 if no output path is given; otherwise it resolves that path against the working
// directory and builds the song with the bar count from the second argument, using 8 when that is
// missing, zero, negative or non-numeric. It gzips only for a ".vgz" extension, writes the file
// and prints its full path.
int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fputs ("usage: corvane-make-demo OUTPUT.vgz [LOOP_BARS]\n", stderr);
        return 2;
    }
    const int bars = argc > 2 ? std::atoi (argv[2]) : 8;
    const auto song = makeDemoSong (bars > 0 ? bars : 8);
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const bool zip = out.getFileExtension() == ".vgz";
    VgmBuilder::write (out, zip ? VgmBuilder::gzip (song) : song);
    std::printf ("%s\n", out.getFullPathName().toRawUTF8());
    return 0;
}
