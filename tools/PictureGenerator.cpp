// Draws every picture the meter display embeds and writes them as PNG files into the folder
// given on the command line.

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
    struct Picture
    {
        const char* name;
        int width, height;
    };

    const Picture pictures[] = {
        { "Ostrel_EBU_9", 249, 472 }, { "Ostrel_EBU_18", 249, 472 }, { "Ostrel_ATSC_9", 249, 472 },
        { "Ostrel_ATSC_18", 249, 472 }, { "Ostrel_LU_9", 249, 472 }, { "Ostrel_LU_18", 249, 472 },
        { "VUblack", 25, 350 }, { "VU", 25, 350 }, { "VST_Target_arrow_bkg", 16, 352 },
        { "VST_Target_arrow_blue", 16, 19 }, { "VST_Targeting_alb", 16, 352 }, { "VST_Targeting_blue", 16, 352 },
        { "Led_Off", 20, 20 }, { "Led_On", 20, 20 }, { "play_enabled", 86, 24 }, { "VST_play", 84, 24 },
        { "stop_enabled", 86, 24 }, { "VST_stop", 84, 24 }, { "reset_1", 86, 25 }, { "reset_2", 86, 25 },
        { "Logo", 194, 60 }, { "b2_state1", 40, 17 }, { "b2_state1_d", 40, 17 }, { "b2_state2", 40, 17 },
        { "b2_state2_d", 40, 17 }, { "TP_VU_negru", 15, 351 }, { "Peak_Meter_IEC_60268_18", 301, 472 },
        { "Peak_Meter_IEC_60268_20", 301, 472 }, { "TP_ALERT_OFF", 17, 8 }, { "TP_ALERT_ON", 17, 8 },
        { "imagebackgroundStat", 550, 472 }, { "butSaveLog", 80, 20 }, { "but_SaveLogPush", 80, 20 },
        { "i3VST_Settings_BKG", 249, 472 }, { "VST_Settings_Button1", 12, 12 }, { "VST_Settings_Button2", 12, 12 },
        { "but_audioset", 96, 22 }, { "but_audiosetPush", 96, 22 },
    };
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! folder.createDirectory())
        return 1;

    juce::PNGImageFormat png;

    for (const auto& p : pictures)
    {
        juce::Image image (juce::Image::ARGB, p.width, p.height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff202020));

        const auto file = folder.getChildFile (juce::String (p.name) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
