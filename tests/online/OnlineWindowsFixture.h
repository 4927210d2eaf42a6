#pragma once
// The main window over a program folder of its own, with Settings.ini pointing at a real FTP server
// on 127.0.0.1 that holds the account server's folders. Boxes are scripted; the online test answers
// as online() says.
#include "online/EDcode.h"
#include "online/Globals.h"
#include "platform/forms/CheckBox.h"
#include "platform/forms/CommandButton.h"
#include "platform/forms/Image.h"
#include "platform/forms/Label.h"
#include "platform/forms/TextBox.h"
#include "sheet/Form1.h"
#include "support/LocalServers.h"
#include "support/ProgramFolderFixture.h"

#include <QDir>

class OnlineWindowsFixture : public support::ProgramFolderFixture {
  protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        ASSERT_TRUE(root_.isValid());
        support::copyFolder(QStringLiteral(JGB_ASSETS_DIR) + QStringLiteral("/Ico"),
                            program() + QStringLiteral("/Ico"));
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("Tolvik/Data/Corvane/ID")));
        sheet::Form1::services().onlineTest = [this] { return online_; };
        online::NetworkAvailable = 0;
        online::IsLoggedIn = 0;
        online::LoggedInAccount.clear();
    }
    void TearDown() override {
        ProgramFolderFixture::TearDown();
        server_.reset();
    }

    // Starts the server with the read-write user "tolvik" (or a read-only one) and points the
    // settings at it.
    void startServer(bool readOnly = false, int bytesPerSecond = 0) {
        testsupport::LocalServer::FtpOptions options;
        options.users.append({QStringLiteral("tolvik"), QStringLiteral("ftp-secret"), readOnly});
        options.bytesPerSecond = bytesPerSecond;
        startServer(options);
    }
    // The server as the options say, its users "tolvik" among them.
    void startServer(const testsupport::LocalServer::FtpOptions& options) {
        QString error;
        server_ = testsupport::LocalServer::startFtp(root_.path(), options, &error);
        ASSERT_TRUE(server_) << error.toStdString();
        pointAt(server_->port());
    }
    void pointAt(quint16 port) {
        writeFile(program() + QStringLiteral("/Settings.ini"),
                  "[Settings]\r\nAccountServerAddress=127.0.0.1\r\nAccountServerPassword=ftp-secret\r\n"
                  "AccountServerPort=" +
                      QByteArray::number(port) + "\r\n");
    }

    // The account's file on the server's disk.
    QString accountFile(const QString& account) const {
        return root_.path() + QStringLiteral("/Tolvik/Data/Corvane/ID/") + account + QStringLiteral(".txt");
    }
    void putAccount(const QString& account, const QByteArray& content) {
        writeFile(accountFile(account), content);
    }
    void putAccountPassword(const QString& account, const QString& password) {
        putAccount(account, online::EDcode::Encode(password).toLatin1() + "\r\n");
    }

    // Shows the main window and lets its loading and first activation run.
    sheet::Form1& startMain(bool online = true) {
        online_ = online;
        sheet::Form1& f = platform::form<sheet::Form1>();
        f.Show();
        support::processEvents();
        return f;
    }

    // Waits until the scripted boxes have shown n boxes in all; their texts.
    QStringList waitForBoxes(qsizetype n = 1) {
        support::runUntil([n] { return platform::script::shown().size() >= n; }, 10000);
        return shownTexts();
    }

    static void type(platform::TextBox* box, const QString& text) { box->setText(text); }

    QString credentials(const QString& key) const {
        return records::GetFromINI(QStringLiteral("Data"), key, records::rememberedLoginFilePath());
    }
    // Files below the system drive and the program folder other than the expected ones.
    QStringList strayFiles() const {
        QStringList out;
        for (const QString& folder : {platform::systemDrive(), program()}) {
            for (const QString& name :
                 QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
                if (name != QStringLiteral("String.qb") && name != QStringLiteral("Data.qbx") &&
                    name != QStringLiteral("Settings.ini") && name != QStringLiteral("Computer.id"))
                    out.append(name);
        }
        return out;
    }

    QTemporaryDir root_;
    std::unique_ptr<testsupport::LocalServer> server_;
    bool online_ = true;
};
