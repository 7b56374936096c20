// Draws every picture the meter display embeds and writes them as PNG files (8-bit RGBA) into
// the folder given on the command line.

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "PictureStyle.h"
#include "Pictures.h"

#include <cstdio>
#include <functional>

namespace
{
    using Scale = LoudnessRangesConverter::StandardsAndScales;
    using Draw = std::function<void (juce::Graphics&, int, int)>;

    // One output file: its name without the ".png" extension, the image size in pixels, and the
    // function that draws it at that same size.
    struct Picture
    {
        const char* name;
        int width, height;
        Draw draw;
    };

    // Adapts mainScale, which takes a standard-and-scale value rather than a size, to the Draw
    // signature. The width and height are ignored, so the picture's size comes only from its table
    // entry.
    Draw scaleOf (Scale s)
    {
        return [s] (juce::Graphics& g, int, int) { Pictures::mainScale (g, s); };
    }

    // Captures the reference level by value, so each entry keeps its own level; for example, -18.0
    // gives Peak_Meter_IEC_60268_18.
    Draw truePeakScaleWithReference (double level)
    {
        return [level] (juce::Graphics& g, int, int) { Pictures::truePeakScale (g, level); };
    }

    // Binds the extra arguments after the size. For example, with (modeSwitch, false, true) yields
    // a Draw that calls modeSwitch (g, w, h, false, true).
    template <typename Fn, typename... Args>
    Draw with (Fn fn, Args... args)
    {
        return [fn, args...] (juce::Graphics& g, int w, int h) { fn (g, w, h, args...); };
    }

    std::vector<Picture> allPictures()
    {
        using namespace Pictures;
        using LRC = LoudnessRangesConverter;

        // Pictures are written in this order, and a failed write ends the run, so later entries
        // are then not written. A repeated name would overwrite the earlier file.
        return {
            { "Ostrel_EBU_9", 249, 472, scaleOf (LRC::ebu9LUFS) },
            { "Ostrel_EBU_18", 249, 472, scaleOf (LRC::ebu18LUFS) },
            { "Ostrel_ATSC_9", 249, 472, scaleOf (LRC::atsc9LUFS) },
            { "Ostrel_ATSC_18", 249, 472, scaleOf (LRC::atsc18LUFS) },
            { "Ostrel_LU_9", 249, 472, scaleOf (LRC::ebu9LU) },
            { "Ostrel_LU_18", 249, 472, scaleOf (LRC::ebu18LU) },
            { "VUblack", 25, 350, barTrack },
            { "VU", 25, 350, barLit },
            { "VST_Target_arrow_bkg", 16, 352, pointerTrack },
            { "VST_Target_arrow_blue", 16, 19, pointer },
            { "VST_Targeting_alb", 16, 352, bandTrack },
            { "VST_Targeting_blue", 16, 352, band },
            { "Led_Off", 20, 20, with (peakLed, false) },
            { "Led_On", 20, 20, with (peakLed, true) },
            { "play_enabled", 86, 24, with (playButton, true) },
            { "VST_play", 84, 24, with (playButton, false) },
            { "stop_enabled", 86, 24, with (stopButton, true) },
            { "VST_stop", 84, 24, with (stopButton, false) },
            { "reset_1", 86, 25, with (resetButton, false) },
            { "reset_2", 86, 25, with (resetButton, true) },
            { "Logo", 194, 60, logo },
            { "b2_state1", 40, 17, with (modeSwitch, false, false) },
            { "b2_state1_d", 40, 17, with (modeSwitch, false, true) },
            { "b2_state2", 40, 17, with (modeSwitch, true, false) },
            { "b2_state2_d", 40, 17, with (modeSwitch, true, true) },
            { "TP_VU_negru", 15, 351, truePeakTrack },
            { "Peak_Meter_IEC_60268_18", 301, 472, truePeakScaleWithReference (-18.0) },
            { "Peak_Meter_IEC_60268_20", 301, 472, truePeakScaleWithReference (-20.0) },
            { "TP_ALERT_OFF", 17, 8, with (alarmLed, false) },
            { "TP_ALERT_ON", 17, 8, with (alarmLed, true) },
            { "imagebackgroundStat", 550, 472, statisticsPage },
            { "butSaveLog", 80, 20, with (saveReportButton, false) },
            { "but_SaveLogPush", 80, 20, with (saveReportButton, true) },
            { "i3VST_Settings_BKG", 249, 472, settingsPage },
            { "VST_Settings_Button1", 12, 12, with (checkBox, false) },
            { "VST_Settings_Button2", 12, 12, with (checkBox, true) },
            { "but_audioset", 96, 22, with (audioSettingsButton, false) },
            { "but_audiosetPush", 96, 22, with (audioSettingsButton, true) },
        };
    }
}

// Exits with 2 on a wrong argument count, with 1 on a missing typeface or a folder or write
// failure, and with 0 once every picture is written.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }

    // Sets up and, on return, tears down the framework's shared objects (the font lists among
    // them); no window is opened.
    const juce::ScopedJuceInitialiser_GUI framework;

    // Without its typeface JUCE would silently draw no text at all.
    if (! PictureStyle::fontAvailable())
    {
        std::fprintf (stderr, "the pictures need the DejaVu Sans typeface (Debian package fonts-dejavu-core)\n");
        return 1;
    }

    // A relative path is taken from the current working directory.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! folder.createDirectory())
        return 1;

    juce::PNGImageFormat png;

    for (const auto& p : allPictures())
    {
        // The true flag clears the image to transparent, which is the starting state every drawing
        // function expects.
        juce::Image image (juce::Image::ARGB, p.width, p.height, true);

        {
            // The Graphics context is scoped so it is destroyed before the image is encoded, so
            // all of its drawing is finished first.
            juce::Graphics g (image);
            p.draw (g, p.width, p.height);
        }

        const auto file = folder.getChildFile (juce::String (p.name) + ".png");
        // Deleted first because the JUCE output stream writes at the end of an existing file; a
        // stale PNG would otherwise keep its old bytes ahead of the new ones.
        file.deleteFile();
        juce::FileOutputStream out (file);

        // A failure either to open the file or to encode it reports the full path and stops the
        // run.
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
