#include "platform/Dialogs.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace platform;

TEST(Dialogs, ScriptedAnswersAreTakenInOrderAndTextsLogged) {
    script::begin();
    script::answer(MsgResult::Yes);
    EXPECT_EQ(msgBox(u"第一"_s, MsgButtons::YesNo, u"警告"_s), MsgResult::Yes);
    // An empty queue answers the safe way: No for a question.
    EXPECT_EQ(msgBox(u"第二"_s, MsgButtons::YesNo, u"警告"_s), MsgResult::No);
    ASSERT_EQ(script::shown().size(), 2);
    EXPECT_EQ(script::shown()[0].text, u"第一"_s);
    EXPECT_EQ(script::shown()[1].title, u"警告"_s);
}
