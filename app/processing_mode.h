// Holds the main window in processing mode for the lifetime of a command, so
// that the window comes back however the command's work ends.
#ifndef VOREL_APP_PROCESSING_MODE_H_
#define VOREL_APP_PROCESSING_MODE_H_

#include "app/form_main.h"

namespace vorel {

class TProcessingMode {
 public:
  explicit TProcessingMode(TForm_Main& form) : form_(form), page_(form.EnterProcessingMode()) {}
  ~TProcessingMode() { form_.LeaveProcessingMode(page_); }
  TProcessingMode(const TProcessingMode&) = delete;
  TProcessingMode& operator=(const TProcessingMode&) = delete;

 private:
  TForm_Main& form_;
  int page_;  // the page that was active before
};

}  // namespace vorel

#endif  // VOREL_APP_PROCESSING_MODE_H_
