#pragma once
// Starting things outside the program, in the safe forms only:
// - web addresses: absolute http or https URLs alone, opened with the desktop's browser;
// - files: opened with the desktop's default application for them;
// - programs: a program and its argument list, never a shell command line; not waited for.
// Each returns false when it refuses the request or the start fails.
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

bool openWebAddress(const QString& url);
bool openFile(const QString& path);
bool startProcess(const QString& program, const QStringList& arguments);

// An absolute http or https URL with a host and no blank or control character (surrounding blanks,
// such as a line end read from a file, are ignored).
bool isWebAddress(const QString& url);

// What would be launched. While a hook is set, requests that pass the checks go to it instead of the
// desktop (tests); the hook's result is the launch's result.
struct Launch {
    enum Kind { WebAddress, File, Process } kind;
    QString target; // the URL, the file's path or the program
    QStringList arguments;
};
using LaunchHook = std::function<bool(const Launch&)>;
void setLaunchHook(LaunchHook hook);

} // namespace platform
