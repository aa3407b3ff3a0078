#pragma once

// The end-session question the window asks when the user closes it. Non-modal and
// parentless; reports the answer through onFinished and then deletes itself.

#include <QMessageBox>

class PopupWidget : public QMessageBox
{
    Q_OBJECT

public:
    static constexpr int kPopupMaxHeight = 312;
    static constexpr int kPopupWidth = 602;

    static constexpr int kCancel = 0;
    static constexpr int kEndSession = 1;

    PopupWidget();

signals:
    void onFinished(int result);  // kEndSession or kCancel

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onEndSessionClicked();
    void onCancelClicked();
    void finish(int result);
};
