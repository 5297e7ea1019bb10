// Answers modal dialogs and popup menus in place of a person. Each expected
// answer runs, from the dialog's own event loop, on the next modal dialog or
// popup that is shown; one shown when no answer is expected is closed and
// counted.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace tavrin::test {

class ModalAnswerer : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;

    ModalAnswerer()
    {
        qApp->installEventFilter(this);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    void expect(Answer answer) { answers_.push_back(std::move(answer)); }
    int pending() const { return int(answers_.size()); }
    int unexpected() const { return unexpected_; }
    int answered() const { return answered_; }
    // A modal window that is not to be answered: the dialog under test.
    void ignore(QWidget* w) { ignored_ = w; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* w = static_cast<QWidget*>(object);
            if (w != ignored_ && w->isWindow() && (w->isModal() || w->windowType() == Qt::Popup))
                shown_.push_back(w);
        }
        return false;
    }

private:
    // Answers outside the show event: the dialog's event loop must be
    // running for it to end.
    void poll()
    {
        while (!shown_.empty()) {
            QPointer<QWidget> w = shown_.front();
            shown_.pop_front();
            if (!w || !w->isVisible())
                continue;
            if (answers_.empty()) {
                ++unexpected_;
                w->close();
                continue;
            }
            Answer answer = std::move(answers_.front());
            answers_.pop_front();
            ++answered_;
            answer(w);
            // An answer whose assertion failed returns early and leaves its
            // dialog open; its event loop would then wait for ever. Close
            // whatever is still open a moment later, so the test fails
            // instead of hanging.
            QTimer::singleShot(2000, w.data(), [w] {
                if (w && w->isVisible()) {
                    ADD_FAILURE() << "an answered dialog stayed open: " << w->metaObject()->className();
                    w->close();
                }
            });
            return;
        }
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    std::deque<QPointer<QWidget>> shown_;
    QWidget* ignored_ = nullptr;
    int unexpected_ = 0;
    int answered_ = 0;
};

}  // namespace tavrin::test
