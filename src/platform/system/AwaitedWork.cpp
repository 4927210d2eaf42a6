#include "platform/system/AwaitedWork.h"

#include "platform/system/ProgramEnd.h"

#include <QEventLoop>
#include <QMetaObject>

#include <thread>

namespace platform {

void awaitWork(const std::function<void()>& work) {
    QEventLoop loop;
    // The end is posted to the loop, so work that ends before exec() starts still stops it.
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Left early only when the application quits; the work then ends within its own bound.
    loop.exec();
    worker.join();
    if (programEnded())
        endProgram();
}

} // namespace platform
