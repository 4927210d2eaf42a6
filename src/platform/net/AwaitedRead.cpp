#include "platform/net/AwaitedRead.h"

#include "platform/net/CurlInit.h"
#include "platform/system/ProgramEnd.h"

#include <QEventLoop>
#include <QMetaObject>

#include <thread>

namespace platform {

UrlReply openUrlAwaited(const Transfer& transfer, const QString& url) {
    curlReady(); // libcurl's global start belongs on the window thread
    UrlReply reply;
    QEventLoop loop;
    // The end is posted to the loop, so a read that ends before exec() starts still stops it.
    std::thread reader([&] {
        reply = transfer.OpenURL(url);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    reader.join();
    if (programEnded())
        endProgram(); // an explicit end during the wait: nothing of the caller runs on
    return reply;
}

} // namespace platform
