#pragma once
// The main window over a prepared program folder, for the sheet's window tests.
#include "platform/forms/ComboBox.h"
#include "platform/forms/Label.h"
#include "platform/forms/MenuItem.h"
#include "sheet/Form1.h"
#include "support/QtTestSupport.h"

#include "grid/ProgramFolder.h"

#include <memory>

class SheetTest : public support::FormsTest {
  protected:
    void SetUp() override {
        support::FormsTest::SetUp();
        folder = std::make_unique<testfolder::ProgramFolder>();
        sheet::Form1::services() = {};
        sheet::Form1::services().onlineTest = [] { return false; };
    }
    void TearDown() override {
        support::FormsTest::TearDown();
        sheet::Form1::services() = {};
        folder.reset();
    }
    // Loads and shows the main window and lets its first activation run.
    sheet::Form1& start() {
        sheet::Form1& f = platform::form<sheet::Form1>();
        f.Show();
        support::processEvents();
        return f;
    }
    template <class T = QWidget> T* find(const QString& name) {
        return support::find<T>(platform::loadedForm<sheet::Form1>(), name);
    }
    QString caption(const QString& name) { return find<platform::Label>(name)->caption(); }

    std::unique_ptr<testfolder::ProgramFolder> folder;
};
