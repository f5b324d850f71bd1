#include "gui/GuiInputBridge.h"

#include <gtest/gtest.h>

TEST(GuiInputBridge, ButtonBitsMapToGuiButtonsAndAnythingElseToTheLeftButton)
{
    const struct
    {
        int buttonID;
        CEGUI::MouseButton expected;
    } cases[] = {
        {16, CEGUI::LeftButton},  {32, CEGUI::RightButton}, {64, CEGUI::MiddleButton},
        {128, CEGUI::X1Button},   {48, CEGUI::LeftButton},  {0, CEGUI::LeftButton},
        {256, CEGUI::LeftButton},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuiInputBridge::toGuiMouseButton(c.buttonID), c.expected) << c.buttonID;
}
