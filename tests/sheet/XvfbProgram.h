#pragma once
// The program started under a real X server for the checks there: a program folder made from the assets
// and a private system drive (no password file), offline, up to the shown main window with its month.
//
//     XvfbProgram p;
//     sheet::Form1* main = p.start([](const QString& recordFile) { /* records before the start */ });
//     ASSERT_NE(main, nullptr);
#include "platform/forms/ComboBox.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Paths.h"
#include "records/RecordFile.h"
#include "sheet/Form1.h"
#include "startup/Module1.h"
#include "support/QtTestSupport.h"
#include "support/WindowSystem.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <functional>

struct XvfbProgram {
    QTemporaryDir program;
    QTemporaryDir drive;

    // Removes both folders, for a program that ends by _exit.
    void leave() {
        program.remove();
        drive.remove();
    }

    sheet::Form1* start(const std::function<void(const QString& recordFile)>& records = {}) {
        support::copyFolder(QStringLiteral(JGB_ASSETS_DIR), program.path());
        platform::setProgramFolder(program.path());
        platform::IniFile::forgetAll();
        if (records)
            records(records::recordFilePath());
        sheet::Form1::services().onlineTest = [] { return false; };
        qputenv("SystemDrive", QFile::encodeName(drive.path()));

        // No password file: the prompt closes itself, the splash follows and hands over to the sheet.
        startup::Main();
        sheet::Form1* main = nullptr;
        if (!support::runUntil([&] { return (main = platform::loadedForm<sheet::Form1>()) != nullptr; }) ||
            !support::runUntil([&] {
                return main->isVisible() && main->windowHandle() && main->windowHandle()->isExposed() &&
                       main->Combo1 && !main->Combo1->currentText().isEmpty();
            })) {
            ADD_FAILURE() << "the main window did not come up";
            return nullptr;
        }
        if (!support::upOnScreen(main))
            ADD_FAILURE() << "the main window as drawn is not on the screen";
        return main;
    }
};
