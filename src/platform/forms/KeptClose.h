#pragma once
// A close request that would be lost, kept for later: while one of these lives, the window system's
// request to close a window of the program that a modal window blocks (a click on the main window's
// close box while the print page waits for the printer), which Qt drops, is kept instead; when the
// last one goes, each window kept so that is still shown is asked to close, as by its close box then.
//
//     {
//         const platform::KeptClose closes;
//         page.Show(platform::Form::Modal);  // the close box of the main window meanwhile ...
//     }                                      // ... closes it here
//
// Close requests reach the program this way on X11 (WM_DELETE_WINDOW); on other window systems they
// stay as Qt handles them.
#include <QList>

class QWindow;

namespace platform {

class KeptClose {
  public:
    KeptClose();
    ~KeptClose();
    KeptClose(const KeptClose&) = delete;
    KeptClose& operator=(const KeptClose&) = delete;

    // The windows whose close is kept now.
    static QList<QWindow*> kept();
};

} // namespace platform
