// Driving Qt windows as a user does, for the tests that run the player's
// own windows: the event loop turned while waiting, and a row of a list or
// table double-clicked through the view's own mouse events.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <chrono>
#include <functional>

namespace miravo::test {

// Runs the event loop until `done` holds or `timeout` has passed.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

// A click, then a double click, in the middle of the first cell of `row`.
inline bool DoubleClickRow(QAbstractItemView* view, int row) {
  if (view == nullptr || view->model() == nullptr) return false;
  const QModelIndex index = view->model()->index(row, 0);
  if (!index.isValid()) return false;
  view->scrollTo(index);
  const QPoint at = view->visualRect(index).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
  return true;
}

}  // namespace miravo::test
