#include "EditorTestFixture.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The statistics report: its text, byte for byte (CR LF after every line, no byte-order mark),
// built from the statistics page as the last refresh left it and dated from one clock reading;
// and the writer, which replaces an older report whole or, when it cannot write, leaves
// everything on disk as it was.

namespace
{
    using namespace editortest;

    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    std::string withLineEnds (const std::vector<std::string>& lines)
    {
        std::string text;

        for (const auto& line : lines)
            text += line + "\r\n";

        return text;
    }

    /** A value label's text, written independently of the editor. */
    std::string shown (float value)
    {
        if (value <= -60.0f)
            return "-";

        char text[32];
        std::snprintf (text, sizeof (text), "%.1f", std::round ((double) value * 10.0) / 10.0);
        return std::string (text) + " ";
    }

    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        PositionInfo position;
    };

    class Report : public EditorFixture
    {
    protected:
        Report() { EXPECT_TRUE (folder.isDirectory()); }

        /** Prepared, playing, and measuring `numBlocks` of a 1 kHz sine at -23 dBFS on L and R. */
        void measure (int numBlocks)
        {
            prepare();
            processor.manualRun = 1;
            play (numBlocks, -23.0, stereo);
        }

        /** Builds the report for `when` and writes it; returns the bytes on disk. */
        std::string writtenReport (const juce::Time& when)
        {
            const auto file = folder.getChildFile ("report.txt");
            EXPECT_TRUE (Editor::writeStatisticsReport (file, editor->buildStatisticsReport (when)));
            return bytesOf (file);
        }

        testsupport::TemporaryFolder temporary { "ostrel-report-test" };
        const juce::File folder = temporary.getFile();
    };

    //==========================================================================
    struct DateCase
    {
        int year, month, day, hours, minutes, seconds;
        const char* date;
        const char* time;
    };

    const DateCase dateCases[] = {
        { 2027, 0, 1, 0, 0, 7, "1/Jan/2027", "0:0:7" },
        { 2026, 2, 5, 9, 5, 3, "5/Mar/2026", "9:5:3" },
        { 2026, 11, 31, 23, 59, 59, "31/Dec/2026", "23:59:59" },
        { 2024, 1, 29, 12, 0, 0, "29/Feb/2024", "12:0:0" },
        { 2025, 9, 10, 10, 10, 10, "10/Oct/2025", "10:10:10" },
    };

    class ReportDates : public ::testing::TestWithParam<DateCase> {};

    TEST_P (ReportDates, DayMonthYearAndTimeWithoutLeadingZeros)
    {
        const auto& c = GetParam();
        const juce::Time when (c.year, c.month, c.day, c.hours, c.minutes, c.seconds, 0, true);
        EXPECT_EQ (Editor::getCurrentDate (when), juce::String (c.date));
        EXPECT_EQ (Editor::getCurrentTime (when), juce::String (c.time));
    }

    INSTANTIATE_TEST_SUITE_P (Editor, ReportDates, ::testing::ValuesIn (dateCases));

    //==========================================================================
    /** Points HOME (and with it the documents folder) at a folder of the test's own. */
    struct TemporaryHome
    {
        TemporaryHome()
        {
            if (const char* old = std::getenv ("HOME"))
                previous = old;

            setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~TemporaryHome() { setenv ("HOME", previous.c_str(), 1); }

        testsupport::TemporaryFolder temporary { "ostrel-home" };
        const juce::File folder = temporary.getFile();
        std::string previous;
    };

    // The save dialog is started with a file, not a folder: the dialogs open the file's folder
    // and offer its name (given a folder, they offer the folder's name, "Documents", as the
    // name of the file to write).
    TEST (ReportDialog, ProposesADatedTextFileInTheDocumentsFolder)
    {
        TemporaryHome home;
        const juce::Time when (2026, 2, 5, 9, 5, 3, 0, true);

        // No documents folder: the home folder.
        EXPECT_EQ (Editor::proposedReportFile (when), home.folder.getChildFile ("Loudness report 2026-03-05.txt"));

        const auto documents = home.folder.getChildFile ("Documents");
        ASSERT_TRUE (documents.createDirectory().wasOk());
        ASSERT_EQ (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), documents);

        const auto file = Editor::proposedReportFile (when);
        EXPECT_EQ (file.getParentDirectory(), documents);
        EXPECT_EQ (file.getFileName(), "Loudness report 2026-03-05.txt");
        EXPECT_TRUE (file.hasFileExtension ("txt"));
        EXPECT_FALSE (file.exists());

        // Kept as proposed, it takes the report.
        EXPECT_TRUE (Editor::writeStatisticsReport (file, "report\r\n"));
        EXPECT_EQ (bytesOf (file), "report\r\n");
    }

    TEST (ReportMonths, EnglishThreeLetterNames)
    {
        const char* names[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

        for (int month = 0; month < 12; ++month)
            EXPECT_EQ (Editor::getCurrentDate (juce::Time (2030, month, 15, 12, 0, 0, 0, true)),
                       juce::String ("15/") + names[month] + "/2030");
    }

    //==========================================================================
    struct UnmeasuredCase
    {
        const char* name;
        float standard, unit, mlThreshold, stlThreshold;
        DateCase when;
        std::vector<std::string> lines;
    };

    const UnmeasuredCase unmeasuredCases[] = {
        { "ebuDefaults", 0, 0, -10, -10, { 2027, 0, 1, 0, 0, 7, "", "" },
          { "Loudness report generated by Vexamo - Ostrel at 1/Jan/2027 0:0:7",
            "",
            "Program Loudness: - LUFS",
            "Loudness Range: - LU",
            "Max. S.T. Loudness: - LUFS at 00:00:00:00",
            "Max. Mom. Loudness: - LUFS at 00:00:00:00",
            "Max. True Peak: - dBTP at 00:00:00:00",
            "Mom. Loudness threshold: -10",
            "Mom. Loudness hits over threshold:  0",
            "S.T. Loudness threshold: -10",
            "S.T. Loudness hits over threshold:  0" } },
        { "arib", 2, 0, -18, -30, { 2026, 2, 5, 9, 5, 3, "", "" },
          { "Loudness report generated by Vexamo - Ostrel at 5/Mar/2026 9:5:3",
            "",
            "Program Loudness: - LKFS",
            "Loudness Range: - LU",
            "Max. S.T. Loudness: - LKFS at 00:00:00:00",
            "Max. Mom. Loudness: - LKFS at 00:00:00:00",
            "Max. True Peak: - dBTP at 00:00:00:00",
            "Mom. Loudness threshold: -18",
            "Mom. Loudness hits over threshold:  0",
            "S.T. Loudness threshold: -30",
            "S.T. Loudness hits over threshold:  0" } },
        // The statistics stay absolute under the relative unit.
        { "atscLU", 1, 1, -23, -10, { 2026, 11, 31, 23, 59, 59, "", "" },
          { "Loudness report generated by Vexamo - Ostrel at 31/Dec/2026 23:59:59",
            "",
            "Program Loudness: - LKFS",
            "Loudness Range: - LU",
            "Max. S.T. Loudness: - LKFS at 00:00:00:00",
            "Max. Mom. Loudness: - LKFS at 00:00:00:00",
            "Max. True Peak: - dBTP at 00:00:00:00",
            "Mom. Loudness threshold: -23",
            "Mom. Loudness hits over threshold:  0",
            "S.T. Loudness threshold: -10",
            "S.T. Loudness hits over threshold:  0" } },
    };

    class UnmeasuredReport : public Report, public ::testing::WithParamInterface<UnmeasuredCase> {};

    TEST_P (UnmeasuredReport, ExactBytes)
    {
        const auto& c = GetParam();
        setPlain (measurementStandardName, c.standard);
        setPlain (measurementUnitName, c.unit);
        setPlain (MLThresholdName, c.mlThreshold);
        setPlain (STLThresholdName, c.stlThreshold);
        tick();

        const juce::Time when (c.when.year, c.when.month, c.when.day, c.when.hours, c.when.minutes, c.when.seconds, 0, true);
        const auto bytes = writtenReport (when);
        EXPECT_EQ (bytes, withLineEnds (c.lines));

        // No byte-order mark; the banner's line end and the empty line follow each other.
        ASSERT_GE (bytes.size(), 4u);
        EXPECT_EQ (bytes.substr (0, 8), "Loudness");
        const auto bannerEnd = bytes.find ('\r');
        ASSERT_NE (bannerEnd, std::string::npos);
        EXPECT_EQ (bytes.substr (bannerEnd, 4), std::string ("\x0d\x0a\x0d\x0a"));
        EXPECT_EQ (bytes.substr (bytes.size() - 2), "\r\n");

        // Every line break is CR LF: no lone LF or CR anywhere.
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            if (bytes[i] == '\n')
            {
                EXPECT_TRUE (i > 0 && bytes[i - 1] == '\r') << "lone LF at " << i;
            }

            if (bytes[i] == '\r')
            {
                EXPECT_TRUE (i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at " << i;
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Editor, UnmeasuredReport, ::testing::ValuesIn (unmeasuredCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    TEST_F (Report, MeasuredATSCRecordShownInLUKeepsAbsoluteStatistics)
    {
        FixedPlayHead head;
        head.position.setTimeInSeconds (3725.5);
        head.position.setTimeInSamples ((int64_t) (3725.5 * rate));
        head.position.setFrameRate (juce::AudioPlayHead::FrameRate (juce::AudioPlayHead::fps25));
        processor.setPlayHead (&head);

        setPlain (measurementStandardName, 1.0f);
        setPlain (measurementUnitName, 1.0f);
        setPlain (MLThresholdName, -25.0f);
        setPlain (STLThresholdName, -24.0f);
        measure (320);   // 3.4 s: past the first short-term window
        processor.setPlayHead (nullptr);
        tick();

        const auto m = processor.copyForDisplay().meterValues;
        ASSERT_NEAR (m.integratedLoudness, -23.0f, 0.15f);
        ASSERT_GT (m.maxShortTermLoudness, -60.0f);
        ASSERT_GT (m.momentaryHits, 0);
        ASSERT_GT (m.shortTermHits, 0);

        // The main panel shows LU, the report absolute values in LKFS.
        EXPECT_TRUE (editor->integratedValueLabel.getText().endsWith (" LU"));

        const std::vector<std::string> lines {
            "Loudness report generated by Vexamo - Ostrel at 5/Mar/2026 9:5:3",
            "",
            "Program Loudness: " + shown (m.integratedLoudness) + " LKFS",
            "Loudness Range: " + shown (m.loudnessRange) + " LU",
            "Max. S.T. Loudness: " + shown (m.maxShortTermLoudness) + " LKFS at 01:02:05:12",
            "Max. Mom. Loudness: " + shown (m.maxMomentaryLoudness) + " LKFS at 01:02:05:12",
            "Max. True Peak: " + shown (m.maxTruePeak) + " dBTP at 01:02:05:12",
            "Mom. Loudness threshold: -25",
            "Mom. Loudness hits over threshold:  " + std::to_string (m.momentaryHits),
            "S.T. Loudness threshold: -24",
            "S.T. Loudness hits over threshold:  " + std::to_string (m.shortTermHits),
        };

        EXPECT_EQ (writtenReport (juce::Time (2026, 2, 5, 9, 5, 3, 0, true)), withLineEnds (lines));
        EXPECT_EQ (lines[2], "Program Loudness: -23.0  LKFS");
        EXPECT_EQ (lines[6], "Max. True Peak: -23.0  dBTP at 01:02:05:12");
    }

    TEST_F (Report, BannerTakesDateAndTimeFromTheOneReading)
    {
        tick();

        // One second before midnight: the date and the time belong to the same moment.
        const juce::Time lastSecond (2026, 11, 31, 23, 59, 59, 999, true);
        const auto report = editor->buildStatisticsReport (lastSecond);
        EXPECT_TRUE (report.startsWith ("Loudness report generated by Vexamo - Ostrel at 31/Dec/2026 23:59:59\r\n\r\n"))
            << report;
    }

    //==========================================================================
    TEST_F (Report, WritingReplacesALongerFileWhole)
    {
        tick();
        const auto file = folder.getChildFile ("report.txt");
        ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old report line\n", 1000)));

        const auto report = editor->buildStatisticsReport (juce::Time (2027, 0, 1, 0, 0, 7, 0, true));
        ASSERT_TRUE (Editor::writeStatisticsReport (file, report));

        EXPECT_EQ (bytesOf (file), report.toStdString());
        EXPECT_EQ (bytesOf (file).find ("old report"), std::string::npos);

        // Nothing else is left beside it.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }

    TEST_F (Report, WritingCreatesANewFileWithTheGivenNameOnly)
    {
        tick();
        const auto file = folder.getChildFile ("statistics");   // no extension added
        const auto report = editor->buildStatisticsReport (juce::Time (2027, 0, 1, 0, 0, 7, 0, true));
        ASSERT_TRUE (Editor::writeStatisticsReport (file, report));
        EXPECT_EQ (bytesOf (file), report.toStdString());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }

    TEST_F (Report, AFailedWriteReportsFailureAndChangesNothingOnDisk)
    {
        tick();
        const auto report = editor->buildStatisticsReport (juce::Time (2027, 0, 1, 0, 0, 7, 0, true));

        // A folder that is gone. (Permissions cannot be relied on: the tests may run as root.)
        const auto gone = folder.getChildFile ("gone");
        EXPECT_FALSE (Editor::writeStatisticsReport (gone.getChildFile ("report.txt"), report));
        EXPECT_FALSE (gone.exists());

        // A chosen path that is a folder holding a file: the folder and the file stay.
        const auto taken = folder.getChildFile ("taken.txt");
        ASSERT_TRUE (taken.createDirectory().wasOk());
        const auto inside = taken.getChildFile ("keep.txt");
        ASSERT_TRUE (inside.replaceWithText ("kept"));

        EXPECT_FALSE (Editor::writeStatisticsReport (taken, report));
        EXPECT_TRUE (taken.isDirectory());
        EXPECT_EQ (bytesOf (inside), "kept");

        // No half-written temporary file is left beside it.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}
