/*
 * Tests the repatch export. For a channel, createRepatchFile writes "tune - YM<channel+1>.repatch"
 * into the fixture's temp folder as CRLF text: seven header lines, 72 three-line property entries,
 * then three closing lines. The helpers rebuild the exact property line and parse a written file
 * back into a name-to-value map. With them, the tests check the layout, the values of a reset
 * channel, how register writes are scaled, the number format of paramDouble and paramInt, and that
 * an earlier file is replaced and its path printed on stderr.
 */
#include "PatchExportFixture.h"

#include <map>

namespace
{
// Fourteen suffixes, each written for operators 1-4 in this order, give the 56 operator
// properties.
const char* const operatorSuffixes[] = { "MW", "AM", "AR", "D1R", "D2R", "D2L", "RR", "RS", "SSGEG", "MUL", "Fixed", "DT", "Vel", "TL" };
// The 16 channel properties follow the operator ones, making 72 entries in all.
const char* const channelProperties[] = { "Feedback", "LFO_Enable", "LFO_Speed", "FMS", "FMSMW", "AMS", "Legato_Retrig", "Pitchbend_Range", "volume", "Spec_Mode", "TimerA", "Algorithm", "DAC_Prescaler", "Polyphony", "Output_Filtering", "Ladder_Effect" };

std::string propertyLine (const std::string& name)
{
    // The two spaces before "type" are part of the format; comparisons are byte for byte.
    return "<Value property=\"" + name + "\"  type=\"number\">";
}

// Property name → value text, from the property lines between the seven
// header lines and the three closing lines.
std::map<std::string, std::string> propertiesOf (const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> values;
    // Starts at the first property line and steps one entry at a time. The bound i + 5 < size
    // keeps the three closing lines out: with 226 lines the last i is 220 (225 < 226), and 223
    // stops the loop.
    for (size_t i = 7; i + 5 < lines.size(); i += 3)
    {
        const auto& line = lines[i];
        const auto open = line.find ('"');
        const auto close = line.find ('"', open + 1);
        // The name is the text between the first two quotes; the value is the line after. A
        // repeated name keeps its last value.
        values[line.substr (open + 1, close - open - 1)] = lines[i + 1];
    }
    return values;
}

std::map<std::string, std::string> exportedProperties (Exporter& exporter, const juce::File& dir, int channel)
{
    // EXPECT rather than ASSERT, since a gtest fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE (exporter.createRepatchFile (static_cast<unsigned char> (channel)).wasOk());
    // The file name counts channels from one, so channel 2 reads "tune - YM3.repatch".
    const auto name = "tune - YM" + std::to_string (channel + 1) + ".repatch";
    return propertiesOf (crlfLines (fileText (dir.getChildFile (name))));
}
} // namespace

TEST_F (PauseExport, RepatchHas226CrlfLinesInTheDeviceLayout)
{
    ASSERT_TRUE (exporter().createRepatchFile (0).wasOk());
    const auto text = fileText (tempDir().getChildFile ("tune - YM1.repatch"));

    // Every line feed comes with a carriage return, and the file ends in one.
    size_t lineFeeds = 0, carriageReturns = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ++lineFeeds;
            EXPECT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
        }
        if (text[i] == '\r')
            ++carriageReturns;
    }
    // 7 header lines + 72 × 3 property lines + 3 closing lines = 226.
    EXPECT_EQ (lineFeeds, 226u);
    EXPECT_EQ (carriageReturns, 226u);
    ASSERT_GE (text.size(), 2u);
    EXPECT_EQ (text.substr (text.size() - 2), "\r\n");
    EXPECT_NE (text.substr (0, 3), "\xEF\xBB\xBF");

    const auto lines = crlfLines (text);
    ASSERT_EQ (lines.size(), 226u);
    const std::vector<std::string> header {
        "<?xml version=\"1.0\"?>",
        "<JukeboxPatch version=\"1.0\">",
        "<DeviceNameInEnglish>",
        Exporter::repatchDeviceName,
        "</DeviceNameInEnglish>",
        std::string ("<Properties deviceProductID=\"") + Exporter::repatchDeviceId + "\" deviceVersion=\"1.0.4f4\">",
        "<Object name=\"custom_properties\">",
    };
    // Header line six carries the device id and a fixed device version.
    EXPECT_EQ (std::vector<std::string> (lines.begin(), lines.begin() + 7), header);
    EXPECT_EQ (std::vector<std::string> (lines.end() - 3, lines.end()), (std::vector<std::string> { "</Object>", "</Properties>", "</JukeboxPatch>" }));

    // 56 operator properties (operators 1-4), then 16 channel properties,
    // three lines each.
    std::vector<std::string> names;
    for (int n = 1; n <= 4; ++n)
        for (const char* suffix : operatorSuffixes)
            names.push_back ("OP" + std::to_string (n) + suffix);
    for (const char* name : channelProperties)
        names.push_back (name);
    ASSERT_EQ (names.size(), 72u);
    for (size_t p = 0; p < names.size(); ++p)
    {
        EXPECT_EQ (lines[7 + 3 * p], propertyLine (names[p]));
        EXPECT_FALSE (lines[8 + 3 * p].empty());
        EXPECT_EQ (lines[9 + 3 * p], "</Value>");
    }
}

TEST_F (PauseExport, RepatchOfAResetChannel)
{
    const auto values = exportedProperties (exporter(), tempDir(), 0);
    const std::map<std::string, std::string> perOperator {
        { "MW", "0.5" },
        { "AM", "0" },
        { "AR", "0" },
        { "D1R", "0" },
        { "D2R", "0" },
        { "D2L", "15" },
        { "RR", "0" },
        { "RS", "0" },
        { "SSGEG", "0" },
        { "MUL", "0.0333333" },
        { "Fixed", "0" },
        { "DT", "0" },
        { "Vel", "0.5" },
        { "TL", "1" },
    };
    // A reset leaves all four operators with the same values, so one table serves each.
    for (int n = 1; n <= 4; ++n)
        for (const auto& [suffix, value] : perOperator)
            EXPECT_EQ (values.at ("OP" + std::to_string (n) + suffix), value) << "OP" << n << suffix;

    const std::map<std::string, std::string> perChannel {
        { "Feedback", "0" },
        { "LFO_Enable", "1" },
        { "LFO_Speed", "3" },
        { "FMS", "0" },
        { "FMSMW", "1" },
        { "AMS", "0" },
        { "Legato_Retrig", "0" },
        { "Pitchbend_Range", "6" },
        { "volume", "0.7" },
        { "Spec_Mode", "2" },
        { "TimerA", "0.2" },
        { "Algorithm", "0" },
        { "DAC_Prescaler", "0" },
        { "Polyphony", "7" },
        { "Output_Filtering", "0" },
        { "Ladder_Effect", "0" },
    };
    for (const auto& [name, value] : perChannel)
        EXPECT_EQ (values.at (name), value) << name;
}

// Register writes to channel 3 and the values they give. Operators are in
// algorithm order: register slots 0x30, 0x38, 0x34, 0x3C are operators 1-4.
TEST_F (PauseExport, RepatchValuesFollowTheDeviceScales)
{
    // Channel index 2, so every export here lands in "tune - YM3.repatch".
    const int ch = 2;
    struct Case
    {
        std::uint8_t reg, value;
        const char* property;
        const char* expected;
    };
    // The table shows the scales. MUL m gives 2m/30, except 0, which gives 1/30 (1 gives
    // 0.0666667). TL t gives (127 − t)/127 (1 gives 0.992126). The upper nibble n of the
    // 0x80-range register gives D2L 15 − n (3 gives 12), and its lower nibble is RR.
    const Case cases[] = {
        { 0x50, 31, "OP1AR", "31" },
        { 0x30, 0x71, "OP1MUL", "0.0666667" }, // DT 7, MUL 1
        { 0x30, 0x71, "OP1DT", "6" },
        { 0x38, 0x03, "OP2MUL", "0.2" },
        { 0x34, 0x0F, "OP3MUL", "1" },
        { 0x3C, 0x00, "OP4MUL", "0.0333333" },
        { 0x44, 0x00, "OP3TL", "1" },
        { 0x40, 1, "OP1TL", "0.992126" },
        { 0x48, 127, "OP2TL", "0" },
        { 0x90, 0x0F, "OP1SSGEG", "8" },
        { 0x98, 0x08, "OP2SSGEG", "1" },
        { 0x94, 0x05, "OP3SSGEG", "0" },
        { 0x80, 0xF0, "OP1D2L", "0" },
        { 0x8C, 0x3A, "OP4RR", "10" },
        { 0x8C, 0x3A, "OP4D2L", "12" },
        { 0x64, 0x80 | 9, "OP3AM", "1" },
        { 0x64, 0x80 | 9, "OP3D1R", "9" },
        { 0x7C, 17, "OP4D2R", "17" },
        { 0x5C, 0xC0, "OP4RS", "3" },
        { 0x3C, 0x52, "OP4DT", "5" },
        { 0xB0, (5 << 3) | 3, "Feedback", "5" },
        { 0xB0, (5 << 3) | 3, "Algorithm", "3" },
        { 0xB4, 0xC0 | (2 << 4) | 6, "AMS", "2" },
        { 0xB4, 0xC0 | (2 << 4) | 6, "FMS", "6" },
    };
    for (const auto& c : cases)
    {
        // Resetting first means each export differs from the reset values only by the one register
        // written.
        synth.Reset();
        writeChannelRegister (synth, ch, c.reg, c.value);
        const auto values = exportedProperties (exporter(), tempDir(), ch);
        EXPECT_EQ (values.at (c.property), c.expected) << "register " << std::hex << int (c.reg) << " = " << int (c.value);
    }

    // The attack rate 31 of operator 1 as the three lines of the file.
    synth.Reset();
    writeChannelRegister (synth, ch, 0x50, 31);
    ASSERT_TRUE (exporter().createRepatchFile (ch).wasOk());
    const auto lines = crlfLines (fileText (tempDir().getChildFile ("tune - YM3.repatch")));
    // Finds the entry in the raw lines, so the three-line shape is checked without going through
    // propertiesOf.
    const auto at = std::find (lines.begin(), lines.end(), "<Value property=\"OP1AR\"  type=\"number\">");
    ASSERT_NE (at, lines.end());
    EXPECT_EQ (*(at + 1), "31");
    EXPECT_EQ (*(at + 2), "</Value>");
}

TEST_F (PauseExport, ParametersAppendThreeLinesInGeneralNumberFormat)
{
    const auto file = tempDir().getChildFile ("params.txt");
    // With repatchFile pointed at a file of its own, each paramDouble and paramInt call appends
    // its three lines there.
    exporter().repatchFile = file;
    struct Case
    {
        double value;
        const char* text;
    };
    // Six significant digits: 1/15 becomes 0.0666667, 123456789 becomes 1.23457e+08, and whole
    // numbers lose their decimals.
    const Case doubles[] = { { 1.0, "1" }, { 0.5, "0.5" }, { 1.0 / 15.0, "0.0666667" }, { 126.0 / 127.0, "0.992126" }, { 0.7, "0.7" }, { -2.25, "-2.25" }, { 123456789.0, "1.23457e+08" } };
    for (const auto& c : doubles)
        exporter().paramDouble ("x", c.value);
    exporter().paramInt ("n", -3);
    exporter().paramInt ("n", 42);

    const auto lines = crlfLines (fileText (file));
    // Seven doubles plus two ints, three lines each, gives 27 lines.
    ASSERT_EQ (lines.size(), 3 * (std::size (doubles) + 2));
    for (size_t i = 0; i < std::size (doubles); ++i)
    {
        EXPECT_EQ (lines[3 * i], propertyLine ("x"));
        EXPECT_EQ (lines[3 * i + 1], doubles[i].text);
        EXPECT_EQ (lines[3 * i + 2], "</Value>");
    }
    // The last int's value is on the second-to-last line, and the one before it three lines
    // earlier.
    EXPECT_EQ (lines[lines.size() - 5], "-3");
    EXPECT_EQ (lines[lines.size() - 2], "42");
}

TEST_F (PauseExport, RepatchReplacesTheFileOfAnEarlierPauseAndNamesItOnStderr)
{
    const auto target = tempDir().getChildFile ("tune - YM4.repatch");
    // A leftover file the export has to replace, not append to.
    target.replaceWithText ("left over\n");

    for (int pause = 0; pause < 2; ++pause)
    {
        testing::internal::CaptureStderr();
        ASSERT_TRUE (exporter().createRepatchFile (3).wasOk());
        // Each call prints the full path of the file it wrote, followed by a newline, on stderr.
        EXPECT_EQ (testing::internal::GetCapturedStderr(), target.getFullPathName().toStdString() + "\n");
    }

    const auto lines = crlfLines (fileText (target));
    // Still 226 lines after two exports, so neither the leftover text nor the first export
    // remains.
    EXPECT_EQ (lines.size(), 226u);
    EXPECT_EQ (lines.front(), "<?xml version=\"1.0\"?>");
    // The exporter keeps the last file it wrote in repatchFile.
    EXPECT_EQ (exporter().repatchFile, target);
}
