#pragma once
// The native file panels for the page's pick_open_file and pick_save_file:
// Qt's file dialog, modal to the window "main", shown on the main thread
// while the asking thread waits for the user's answer.

#include <QString>
#include <functional>

#include "bindings/desktop-plugin/shell/file_dialogs.hpp"

class QWidget;
class QFileDialog;

namespace lv::desktop {

class QtDialogService : public shell::DialogService {
 public:
  // `parent` gives the window the panel belongs to (none: no parent); read
  // on the main thread.
  explicit QtDialogService(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

  std::optional<std::string> show(const shell::FileDialogRequest& request) override;

  // Called with each panel once it is set up, before it is shown (tests
  // answer it from here); runs on the main thread.
  void set_panel_watch(std::function<void(QFileDialog&)> watch) { watch_ = std::move(watch); }

 private:
  std::optional<std::string> show_here(const shell::FileDialogRequest& request);

  std::function<QWidget*()> parent_;
  std::function<void(QFileDialog&)> watch_;
};

// "STEP (*.step *.stp)": a panel's type-menu entry for a filter.
QString dialog_name_filter(const shell::DialogFilter& filter);

}  // namespace lv::desktop
