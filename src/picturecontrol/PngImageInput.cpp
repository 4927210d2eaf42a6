// The picture control's input: the hit test and mouse tracking, mouse and key events, and drag and
// drop.
#include "image/qt/DropData.h"
#include "image/system/cCrossComm.h"
#include "picturecontrol/PngImage.h"
#include "picturecontrol/Rounding.h"
#include "platform/forms/KeyCodes.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>

#include <utility>

namespace picturecontrol {

std::int32_t PngImage::hitTestPoint(float X, float Y, std::int32_t proposed) {
    const std::int32_t answer = inHitArea(rnd(X), rnd(Y)) ? 3 : proposed;
    if (!userMode_ || !comm_)
        return answer;
    if (comm_->CapturedControl() == this) {
        if (answer == 0)
            comm_->setCapturedControl(nullptr);
        return answer;
    }
    if (comm_->CapturedControl() != nullptr)
        comm_->setCapturedControl(nullptr);
    if (answer == 3) {
        comm_->setCapturedControl(this);
        Q_EMIT MouseEnter();
        leaveTimer_.start(100);
    }
    return answer;
}

void PngImage::MouseLeaveTimerProc() {
    leaveTimer_.stop();
    if (!comm_ || comm_->CapturedControl() != this)
        return;
    const QPoint cursor = QCursor::pos();
    QWidget* under = QApplication::widgetAt(cursor);
    bool inside = false;
    if (under == this || under == parentWidget()) {
        const QPoint at = mapFromGlobal(cursor);
        inside = inHitArea(at.x(), at.y());
    }
    if (inside)
        leaveTimer_.start(100);
    else
        comm_->setCapturedControl(nullptr);
}

void PngImage::ReleaseMouseCapture() {
    stopPoll();
    Q_EMIT MouseExit();
}

bool PngImage::isMouseOver() const {
    return isEnabled() && comm_ && comm_->CapturedControl() == this;
}

short PngImage::buttonFor(Qt::MouseButtons b) const {
    short out = 0;
    if (b & Qt::LeftButton)
        out |= 1;
    if (b & Qt::RightButton)
        out |= 2;
    if (b & Qt::MiddleButton)
        out |= 4;
    return out;
}

bool PngImage::takesPress(const QMouseEvent& e) {
    // The first button down decides; later ones follow it until the last is up.
    if (mouseOwner_ == MouseOwner::None || e.buttons() == e.button()) {
        const QPointF at = e.position();
        mouseOwner_ = inHitArea(rnd(at.x()), rnd(at.y())) ? MouseOwner::Control : MouseOwner::Beneath;
    }
    if (mouseOwner_ != MouseOwner::Control)
        return false;
    // Click focus by hand: Qt's own would also take presses on the transparent margin.
    setFocus(Qt::MouseFocusReason);
    return true;
}

void PngImage::mousePressEvent(QMouseEvent* e) {
    // Qt keeps delivering the moves and the release to the widget pressed (its implicit grab); an
    // ignored event goes on to the parent beneath.
    if (!takesPress(*e)) {
        e->ignore();
        return;
    }
    const QPointF at = e->position();
    short b = buttonFor(e->button());
    short shift = platform::shiftState(e->modifiers());
    buttonState_ |= std::uint16_t(b & 0x0F);
    Q_EMIT MouseDown(b, shift, toParentX(float(at.x())), toParentY(float(at.y())));
}

void PngImage::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF at = e->position();
    const bool over = inHitArea(rnd(at.x()), rnd(at.y()));
    // A release without a press seen (the press went elsewhere) belongs to what it lands on.
    MouseOwner owner = mouseOwner_;
    if (owner == MouseOwner::None)
        owner = over ? MouseOwner::Control : MouseOwner::Beneath;
    if (e->buttons() == Qt::NoButton)
        mouseOwner_ = MouseOwner::None;
    if (owner != MouseOwner::Control) {
        e->ignore();
        return;
    }
    short b = buttonFor(e->button());
    short shift = platform::shiftState(e->modifiers());
    buttonState_ &= 0x0F;
    if (b != 0 && (buttonState_ & b) == b)
        buttonState_ |= std::uint16_t((b & 0x0F) << 4);
    Q_EMIT MouseUp(b, shift, toParentX(float(at.x())), toParentY(float(at.y())));
    // The release that ends a double click raises no second Click.
    if (std::exchange(afterDoubleClick_, false))
        return;
    if (over) {
        short last = short((buttonState_ >> 4) & 0x0F);
        Q_EMIT Click(last);
    }
}

void PngImage::mouseDoubleClickEvent(QMouseEvent* e) {
    // The double click's second press.
    if (!takesPress(*e)) {
        e->ignore();
        return;
    }
    short last = short((buttonState_ >> 4) & 0x0F);
    afterDoubleClick_ = true;
    Q_EMIT DblClick(last);
}

void PngImage::forgetPress() {
    mouseOwner_ = MouseOwner::None;
    afterDoubleClick_ = false;
}

void PngImage::mouseMoveEvent(QMouseEvent* e) {
    // No button down: a press whose release went elsewhere (to a modal box) owns nothing any more.
    if (e->buttons() == Qt::NoButton)
        forgetPress();
    if (mouseOwner_ == MouseOwner::Beneath) {
        e->ignore(); // the parent's press: no hit test either
        return;
    }
    const QPointF at = e->position();
    const bool over = hitTestPoint(float(at.x()), float(at.y())) == 3;
    if (!over && mouseOwner_ != MouseOwner::Control) {
        e->ignore();
        return;
    }
    short b = buttonFor(e->buttons());
    short shift = platform::shiftState(e->modifiers());
    Q_EMIT MouseMove(b, shift, toParentX(float(at.x())), toParentY(float(at.y())));
}

void PngImage::leaveEvent(QEvent*) {
    if (userMode_ && comm_ && comm_->CapturedControl() == this)
        comm_->setCapturedControl(nullptr);
}

void PngImage::keyPressEvent(QKeyEvent* e) {
    platform::KeyCodes key = platform::keyCodes(*e);
    Q_EMIT KeyDown(key.KeyCode, key.Shift);
    // Delete has no character for the host, although the window system gives it DEL.
    if (!e->text().isEmpty() && e->key() != Qt::Key_Delete) {
        short ascii = short(e->text().at(0).unicode());
        Q_EMIT KeyPress(ascii);
    }
}

void PngImage::keyReleaseEvent(QKeyEvent* e) {
    // The window system marks the release of each auto-repeat; the host repeats only the press.
    if (e->isAutoRepeat())
        return;
    platform::KeyCodes key = platform::keyCodes(*e);
    Q_EMIT KeyUp(key.KeyCode, key.Shift);
}

namespace {

// The drop effects as the host counts them: 1 copy, 2 move, 4 link; Qt's actions have these values.
constexpr std::int32_t kDropEffects = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// The action a handler's effect chooses among those the drag offers (the drag's own proposal when
// the effect allows it); none for effect 0. Never a move: the source would delete what it dropped
// (a file manager its file), so a move answer takes a copy when the drag offers one.
Qt::DropAction chosenAction(std::int32_t effect, const QDropEvent& e) {
    if (effect & Qt::MoveAction)
        effect |= Qt::CopyAction;
    const std::int32_t allowed =
        effect & std::int32_t(e.possibleActions()) & (Qt::CopyAction | Qt::LinkAction);
    if (allowed & e.proposedAction())
        return e.proposedAction();
    for (Qt::DropAction a : {Qt::CopyAction, Qt::LinkAction})
        if (allowed & a)
            return a;
    return Qt::IgnoreAction;
}

} // namespace

void PngImage::dragOver(QDragMoveEvent* e, short state) {
    std::int32_t effect = std::int32_t(e->possibleActions()) & kDropEffects;
    short b = buttonFor(e->buttons());
    short shift = platform::shiftState(e->modifiers());
    const QPointF at = e->position();
    dragData_ = image::qt::dropDataObject(e->mimeData());
    Q_EMIT OLEDragOver(&dragData_, effect, b, shift, toParentX(float(at.x())), toParentY(float(at.y())),
                       state);
    // A drop no handler takes is refused: accepting it would tell the source it arrived.
    dragAction_ = dropHandled() ? chosenAction(effect, *e) : Qt::IgnoreAction;
    applyDragAction(e);
}

bool PngImage::dropHandled() const {
    return isSignalConnected(QMetaMethod::fromSignal(&PngImage::OLEDragDrop));
}

void PngImage::applyDragAction(QDragMoveEvent* e) const {
    if (dragAction_ == Qt::IgnoreAction) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
    } else {
        e->setDropAction(dragAction_);
        e->accept();
    }
}

void PngImage::dragEnterEvent(QDragEnterEvent* e) {
    if (oleDropMode_ != 1)
        return;
    dragOver(e, 0); // enter
    // The control stays the drag's target, so a later move may still accept what this refused.
    e->accept();
    if (dragAction_ == Qt::IgnoreAction)
        e->setDropAction(Qt::IgnoreAction);
    enteredAt_ = e->position();
    enterAnswered_ = true;
}

void PngImage::dragMoveEvent(QDragMoveEvent* e) {
    if (oleDropMode_ != 1)
        return;
    // The move that the window system sends with the enter, at the same place, was answered by it.
    if (std::exchange(enterAnswered_, false) && e->position() == enteredAt_) {
        applyDragAction(e);
        return;
    }
    dragOver(e, 2); // over
}

void PngImage::dragLeaveEvent(QDragLeaveEvent*) {
    enterAnswered_ = false;
    if (oleDropMode_ != 1)
        return;
    std::int32_t effect = 0;
    short b = buttonFor(QApplication::mouseButtons());
    short shift = platform::shiftState(QApplication::keyboardModifiers());
    short state = 1; // leave
    const QPointF at = mapFromGlobal(QCursor::pos());
    Q_EMIT OLEDragOver(&dragData_, effect, b, shift, toParentX(float(at.x())), toParentY(float(at.y())),
                       state);
    dragData_ = {};
    dragAction_ = Qt::IgnoreAction;
}

void PngImage::dropEvent(QDropEvent* e) {
    enterAnswered_ = false;
    if (oleDropMode_ != 1)
        return;
    if (dragAction_ == Qt::IgnoreAction || !dropHandled()) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore(); // the last answer refused the drop: nothing is dropped
        return;
    }
    std::int32_t effect = std::int32_t(e->possibleActions()) & kDropEffects;
    short b = buttonFor(e->buttons());
    short shift = platform::shiftState(e->modifiers());
    const QPointF at = e->position();
    image::DropDataObject data = image::qt::dropDataObject(e->mimeData());
    image::c32bppDIB::GetDroppedFileNames(&data);
    Q_EMIT OLEDragDrop(&data, effect, b, shift, toParentX(float(at.x())), toParentY(float(at.y())));
    const Qt::DropAction action = chosenAction(effect, *e);
    dragData_ = {};
    dragAction_ = Qt::IgnoreAction;
    e->setDropAction(action);
    if (action == Qt::IgnoreAction)
        e->ignore();
    else
        e->accept();
}

} // namespace picturecontrol
