/*
 * Drives FrameCostLog with hand-made frames and reads its report lines back from the engine's
 * default log. A listener gathers the lines while it lives, so each test creates it before running
 * any frames. A report comes at the frame start that follows a group's last frame, so a group of N
 * frames needs N + 1 starts. The tests cover that grouping, the environment variable that turns
 * the log on, and the simulation figure.
 */
#include "control/FrameCostLog.h"

#include "tests/support/HeadlessOgre.h"

#include <OgreLogManager.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct FrameCostLines : Ogre::LogListener
{
    std::vector<std::string> lines;

    FrameCostLines()
    {
        headless::sceneManager(); // the engine, with its log
        Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this);
    }
    ~FrameCostLines() override
    {
        // The log holds a plain pointer to this object; left registered, it would be called after
        // the object is gone.
        Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this);
    }
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                       const Ogre::String&, bool&) override
    {
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // prefix alone.
        if (message.rfind("Frame cost", 0) == 0)
            lines.push_back(message);
    }
};

void runFrames(FrameCostLog& log, int frameStarts)
{
    for (int frame = 0; frame < frameStarts; ++frame)
    {
        log.frameStarted();
        log.simulationStarted();
        log.simulationEnded();
    }
}
} // namespace

TEST(FrameCostLog, OneLinePerCompletedGroupOfFrames)
{
    FrameCostLines captured;
    FrameCostLog log(3);
    // The first start opens the first group; three more starts close it.
    runFrames(log, 3);
    EXPECT_TRUE(captured.lines.empty());
    runFrames(log, 1);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].find("Frame cost over 3 frames: "), std::string::npos);
    EXPECT_NE(captured.lines[0].find(" frames per second ("), std::string::npos);
    EXPECT_NE(captured.lines[0].find(" ms per frame), simulation "), std::string::npos);
    EXPECT_NE(captured.lines[0].find(" % of the frame)"), std::string::npos);
    // Start 4 also opened the second group, so among starts 5 to 10 the 7th and the 10th each
    // close one: 1 + 2 = 3 lines.
    runFrames(log, 6);
    EXPECT_EQ(captured.lines.size(), 3u);
}

TEST(FrameCostLog, SilentUnlessTheVariableAsksForIt)
{
    struct Case
    {
        const char* value; // null: unset
        bool enabled;
    };
    const Case cases[] = {{nullptr, false}, {"", false},  {"0", false},
                          {"-5", false},    {"x", false}, {"120", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv(FrameCostLog::variable, c.value, 1);
        else
            ::unsetenv(FrameCostLog::variable);
        FrameCostLines captured;
        FrameCostLog log;
        EXPECT_EQ(log.isEnabled(), c.enabled);
        // Three starts complete only two frames, so the enabled case has no line to write yet
        // either.
        runFrames(log, 3);
        EXPECT_TRUE(captured.lines.empty());
    }
    ::unsetenv(FrameCostLog::variable);
}

// The animation step runs inside the simulation's span, beside its tasks; the
// figure must leave it out, or it would charge the simulation for the
// skeleton's posing.
TEST(FrameCostLog, SimulationFigureLeavesTheAnimationStepOut)
{
    FrameCostLines captured;
    FrameCostLog log(1);
    log.frameStarted();
    log.simulationStarted();
    log.animationStarted();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    log.animationEnded();
    log.simulationEnded();
    log.frameStarted();
    ASSERT_EQ(captured.lines.size(), 1u);
    const std::string& line = captured.lines[0];
    // The search text is 11 characters long, so `at + 11` below is where the number begins;
    // std::stod stops at the first character after it.
    const std::size_t at = line.find("simulation ");
    ASSERT_NE(at, std::string::npos) << line;
    // Only the few microseconds outside the animation remain of the 40 ms.
    EXPECT_LT(std::stod(line.substr(at + 11)), 20.0) << line;
}
