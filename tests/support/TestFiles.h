#pragma once

// Files that tests make: folders of a test's own in the temporary directory, and pictures kept
// for a human when a test fails.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace testsupport
{
    /** A folder of the test's own in the temporary directory (TMPDIR, else /tmp) or the parent
        given, made in one step under a name no other folder had (mkdtemp), so that tests running
        side by side, in one program or in several, never share one; removed with all it holds
        when this goes. */
    class TemporaryFolder
    {
    public:
        explicit TemporaryFolder (const juce::String& prefix = "ostrel",
                                  const juce::File& parent = juce::File::getSpecialLocation (juce::File::tempDirectory))
        {
            auto pattern = parent.getChildFile (prefix + ".XXXXXX").getFullPathName().toStdString();

            if (::mkdtemp (pattern.data()) != nullptr)
                folder = juce::File (pattern);
            else
                ADD_FAILURE() << "no temporary folder could be made from " << pattern;
        }

        ~TemporaryFolder()
        {
            if (folder != juce::File())
                folder.deleteRecursively();
        }

        TemporaryFolder (const TemporaryFolder&) = delete;
        TemporaryFolder& operator= (const TemporaryFolder&) = delete;

        /** The folder (an invalid file when none could be made). */
        const juce::File& getFile() const noexcept { return folder; }

    private:
        juce::File folder;
    };

    /** A new, empty file for a failure picture, named after the running test and `name` and
        unique (mkstemps), in "test-artefacts" beside the test program's working directory (CTest
        runs each test in its build folder); its path is printed. An invalid file when none
        could be made. */
    inline juce::File newArtefactFile (const juce::String& name, const juce::String& suffix)
    {
        juce::String test = "test";

        if (auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
            test = juce::String (info->test_suite_name()) + "." + info->name();

        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("test-artefacts");
        folder.createDirectory();

        auto pattern = folder.getChildFile (test.replaceCharacters ("/", "_") + "-" + name + "-XXXXXX" + suffix)
                           .getFullPathName().toStdString();
        const int fd = ::mkstemps (pattern.data(), (int) suffix.getNumBytesAsUTF8());

        if (fd < 0)
            return {};

        ::close (fd);
        std::cout << "Saved for a look: " << pattern << std::endl;
        return juce::File (pattern);
    }
}
