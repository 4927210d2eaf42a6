// The main window of a benchmark: loaded offline over the program folder already set, shown, and
// its first activation run.
#pragma once

#include "platform/forms/Form.h"
#include "sheet/Form1.h"

#include <QCoreApplication>

namespace bench {

inline sheet::Form1& showMainWindow() {
    sheet::Form1::services().onlineTest = [] { return false; };
    sheet::Form1& f = platform::form<sheet::Form1>();
    f.Show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return f;
}

} // namespace bench
