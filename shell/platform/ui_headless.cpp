// The headless platform layer (see ui_headless.h). Dialog lines go
// through stdout's buffer so that they stay in order with the
// application's own output; messages flush stdout before writing.
#include "shell/platform/ui_headless.h"


#include <cstdio>

namespace kx {

namespace {

// The context is the pointer HeadlessUiLayer stored in the table, so the cast holds only for a
// table made there.
HeadlessUi* Ui(void* context) { return static_cast<HeadlessUi*>(context); }

// Written by length and not as a format, so a % or a zero byte in the text goes out as it is.
void Out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The next reply; none queued: cancel.
HeadlessReply NextReply(HeadlessUi* ui, const std::string& prompt) {
  // The prompt is printed before the queue is looked at, so a dialog that ends as cancelled for
  // want of a reply still shows in the output.
  Out("dialog: " + prompt + "\n");
  if (ui->replies.empty()) return {};
  // Copied before pop_front destroys the queued element. The reply is used up even if the caller
  // then finds its text unusable.
  HeadlessReply reply = ui->replies.front();
  ui->replies.pop_front();
  return reply;
}

// Only a question takes a reply from the queue; boxes with OK alone return before NextReply, so a
// script queues nothing for them. A question's text appears twice, as a message on standard error
// and as a dialog line on standard output.
int32_t MessageBox(void* context, const char* title, const char* text, int32_t kind) {
  (void)title;
  std::fflush(stdout);
  std::fprintf(stderr, "message: %s\n", text);
  if (kind != kUiMessageOkCancel) return kUiAnswerOk;
  return NextReply(Ui(context), text).ok ? kUiAnswerOk : kUiAnswerCancel;
}

bool InputText(void* context, const char* title, const char* prompt, std::string* answer) {
  (void)title;
  const HeadlessReply reply = NextReply(Ui(context), prompt);
  // OK without a text leaves *answer at its starting value, as if the proposed text had been
  // accepted.
  if (reply.ok && reply.hasText) *answer = reply.text;
  return reply.ok;
}

bool ChooseColor(void* context, uint32_t* color) {
  const HeadlessReply reply = NextReply(Ui(context), "colour");
  if (!reply.ok) return false;
  if (reply.hasText) {
    // "#RRGGBB" as the colour chooser would give it.
    unsigned int rgb = 0;
    // The length test turns away short forms such as "#FFF", which %6x alone would accept. The
    // scanned value has red on top and the result has blue there: "#FF8000" scans as 0xFF8000 and
    // is stored as 0x0080FF.
    if (reply.text.size() != 7 || std::sscanf(reply.text.c_str(), "#%6x", &rgb) != 1) return false;
    *color = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  }
  return true;
}

bool ChooseFont(void* context, UiFont* font) {
  const HeadlessReply reply = NextReply(Ui(context), "font");
  if (!reply.ok) return false;
  // "NAME SIZE": a face name and a size in points.
  if (reply.hasText) {
    // The last blank divides name from size, so a face name may hold blanks: "DejaVu Sans 12"
    // gives "DejaVu Sans" and height -12.
    const size_t blank = reply.text.rfind(' ');
    int size = 0;
    // npos must be tested first: npos + 1 wraps to 0, and a bare "12" would then be scanned as a
    // size without a name.
    if (blank == std::string::npos || std::sscanf(reply.text.c_str() + blank + 1, "%d", &size) != 1 ||
        size < 1 || size > 1000) {
      return false;
    }
    // Reached only after the checks have passed, so a refused reply leaves *font untouched. Bold
    // and italic keep the caller's values.
    font->name = reply.text.substr(0, blank);
    font->height = -size;
  }
  return true;
}

// One row reads " [txt/jpeg|*.txt;*.jpeg]". With a filterCount of 0 the result is empty and
// filters, which may be null, is not read.
std::string FilterWords(const UiFileRequest* request) {
  std::string words;
  for (int32_t k = 0; k < request->filterCount; ++k) {
    words += " [" + request->filters[k].description + "|" + request->filters[k].patterns + "]";
  }
  return words;
}

// Unlike InputText, OK without a text counts as cancel here, since there is no path to hand back;
// *path is then left alone.
bool ChooseFile(HeadlessUi* ui, const char* what, const UiFileRequest* request, std::string* path) {
  std::string prompt = std::string(what) + " \"" + request->title + "\"";
  if (!request->initialName.empty()) prompt += " \"" + request->initialName + "\"";
  const HeadlessReply reply = NextReply(ui, prompt + FilterWords(request));
  if (!reply.ok || !reply.hasText) return false;
  *path = reply.text;
  return true;
}

bool ChooseOpenFile(void* context, const UiFileRequest* request, std::string* path) {
  return ChooseFile(Ui(context), "open", request, path);
}

bool ChooseSaveFile(void* context, const UiFileRequest* request, std::string* path) {
  return ChooseFile(Ui(context), "save", request, path);
}

void SetClipboardText(void* context, const char* text, size_t length) {
  // Set even for an empty text, so that GetClipboardText can tell an empty copy from no copy at
  // all.
  Ui(context)->hasClipboardText = true;
  Ui(context)->clipboardText.assign(text, length);
}

bool GetClipboardText(void* context, std::string* text) {
  if (!Ui(context)->hasClipboardText) return false;
  *text = Ui(context)->clipboardText;
  return true;
}

void SetClipboardFigure(void* context, const std::string* svg, const std::string* png) {
  Ui(context)->clipboardSvg = *svg;
  Ui(context)->clipboardPng = *png;
}

void SetCursorKind(void* context, int32_t kind) {
  if (kind >= 0 && kind <= 23) Ui(context)->cursorKind = kind;
}

// No clock runs: the function is only recorded, and RunHeadlessTimers calls it. The range test
// guards the two-element arrays; starting a timer again replaces its function and data.
void StartTimer(void* context, int32_t timer, int32_t periodMs, UiTimerFn fn, void* data) {
  (void)periodMs;
  if (timer < 0 || timer > 1) return;
  Ui(context)->timerFn[timer] = fn;
  Ui(context)->timerData[timer] = data;
}

void StopTimer(void* context, int32_t timer) {
  if (timer < 0 || timer > 1) return;
  // A null function is what marks a timer as stopped; its old data may stay because it is read
  // only along with a function.
  Ui(context)->timerFn[timer] = nullptr;
}

// Sizes below 1 are refused before anything is stored; large ones are stored reduced, so 10000 x
// 600 becomes 8192 x 600 and still answers true.
bool SetViewSize(void* context, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return false;
  ClampHeadlessViewSize(Ui(context)->program, &width, &height);
  Ui(context)->viewWidth = width;
  Ui(context)->viewHeight = height;
  return true;
}

bool GetViewSize(void* context, int32_t* width, int32_t* height) {
  *width = Ui(context)->viewWidth;
  *height = Ui(context)->viewHeight;
  return *width > 0 && *height > 0;
}

void SetTitle(void* context, const char* title) { Ui(context)->title = title; }

// As the window's frame: the application's toolbar option hides the
// toolbar that the settings show.
void SetFrameOptions(void* context, bool showToolbar, bool resizable) {
  (void)resizable;
  HeadlessUi* ui = Ui(context);
  // barShown is read but not changed, so a later call with showToolbar true brings the toolbar
  // back if the settings show it.
  ui->barVisible[kUiBarToolbar] = showToolbar && ui->barShown[kUiBarToolbar];
}

void SetBarVisible(void* context, int32_t bar, bool visible) {
  if (bar != kUiBarToolbar && bar != kUiBarStatus) return;
  Ui(context)->barVisible[bar] = visible;
  // Remembered besides the present state, because SetFrameOptions combines it with the
  // application's wish.
  Ui(context)->barShown[bar] = visible;
}

bool IsBarVisible(void* context, int32_t bar) {
  return (bar == kUiBarToolbar || bar == kUiBarStatus) && Ui(context)->barVisible[bar];
}
void SetStatusText(void* context, const char* text) { Ui(context)->statusText = text; }
void SetProgressText(void* context, const char* text) { Ui(context)->progressText = text; }

// One page of the view's size (1 pixel = 1 point) into the PDF path the
// print event named.
Status PrintPage(void* context, const UiPrintRequest* request) {
  HeadlessUi* ui = Ui(context);
  ui->printError = 0;
  // Without a path nothing is written and the answer is success, like a cancelled print;
  // printStatus keeps its earlier value.
  if (ui->printPath.empty()) return kOk;
  PageGeometry page;
  // Each side falls back on its own, to 640 or 480, while the view has no size. left and top stay
  // 0, so the printable part is the whole paper.
  page.paperWidth = page.width = ui->viewWidth > 0 ? ui->viewWidth : 640;
  page.paperHeight = page.height = ui->viewHeight > 0 ? ui->viewHeight : 480;
  // The last argument, null, passes no stop test of its own. A request without a writer gives
  // kDrawCannotWrite with printError still 0.
  const Status status = request->write != nullptr
                            ? request->write(ui->printPath, PageFormat::kPdf, page, *request,
                                             &ui->printError, nullptr)
                            : kDrawCannotWrite;
  ui->printStatus = status;
  return status;
}

// Preview without a screen: the page that printing would give, written
// where the `preview` event names.
Status PrintPreview(void* context, const UiPrintRequest* request) {
  return PrintPage(context, request);
}

// The page setup is a dialog answered by the script; the page itself
// stays the view's size.
bool PageSetup(void* context) { return NextReply(Ui(context), "page setup").ok; }

bool OpenUri(void* context, const char* uri) {
  (void)context;
  Out(std::string("open: ") + uri + "\n");
  return true;
}

// Only raises a flag; whoever drives the record has to look at it and end the run.
void Quit(void* context) { Ui(context)->quitRequested = true; }

void ShowTextWindow(void* context, int32_t which, const char* caption, const char* markup) {
  (void)context;
  (void)which;
  Out(std::string("window: ") + caption + "\n" + markup + "\n");
}

void ShowAboutBox(void* context, const char* heading, const char* body, const char* footer) {
  (void)context;
  std::string text = "about:\n";
  // An empty heading is left out entirely, so it makes no blank line.
  if (heading[0] != '\0') text += std::string(heading) + "\n";
  text += std::string(body) + "\n" + footer + "\n";
  Out(text);
}

}  // namespace

bool ClampHeadlessViewSize(const std::string& program, int32_t* width, int32_t* height) {
  if (*width <= kLargestHeadlessView && *height <= kLargestHeadlessView) return false;
  // Taken before the reduction, because the message names both the requested and the resulting
  // size.
  const std::string asked = std::to_string(*width) + "x" + std::to_string(*height);
  if (*width > kLargestHeadlessView) *width = kLargestHeadlessView;
  if (*height > kLargestHeadlessView) *height = kLargestHeadlessView;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: the view size %s is reduced to %dx%d, the largest\n",
               program.c_str(), asked.c_str(), static_cast<int>(*width), static_cast<int>(*height));
  return true;
}

// Entries not set here, such as requestRepaint, menusChanged and testBreakKey, stay null, which
// callers take as nothing done.
UiLayer HeadlessUiLayer(HeadlessUi* ui) {
  UiLayer layer;
  layer.context = ui;
  layer.messageBox = &MessageBox;
  layer.inputText = &InputText;
  layer.chooseColor = &ChooseColor;
  layer.chooseFont = &ChooseFont;
  layer.chooseOpenFile = &ChooseOpenFile;
  layer.chooseSaveFile = &ChooseSaveFile;
  layer.setClipboardText = &SetClipboardText;
  layer.getClipboardText = &GetClipboardText;
  layer.setClipboardFigure = &SetClipboardFigure;
  layer.setCursorKind = &SetCursorKind;
  layer.startTimer = &StartTimer;
  layer.stopTimer = &StopTimer;
  layer.setViewSize = &SetViewSize;
  layer.getViewSize = &GetViewSize;
  layer.setTitle = &SetTitle;
  layer.setFrameOptions = &SetFrameOptions;
  layer.setBarVisible = &SetBarVisible;
  layer.isBarVisible = &IsBarVisible;
  layer.setStatusText = &SetStatusText;
  layer.setProgressText = &SetProgressText;
  layer.printPage = &PrintPage;
  layer.openUri = &OpenUri;
  layer.quit = &Quit;
  layer.showTextWindow = &ShowTextWindow;
  layer.showAboutBox = &ShowAboutBox;
  layer.pageSetup = &PageSetup;
  layer.printPreview = &PrintPreview;
  return layer;
}

// Counting starts at 1 in each call: five passes run the frame timer five times and the view timer
// at passes 2 and 4, after the frame timer. A call with one pass never reaches the view timer.
void RunHeadlessTimers(HeadlessUi* ui, int32_t passes) {
  for (int32_t k = 1; k <= passes; ++k) {
    // The function is looked up anew in each pass, so a callback that stops or starts a timer
    // takes effect within the same call.
    if (ui->timerFn[kUiTimerFrame] != nullptr) ui->timerFn[kUiTimerFrame](ui->timerData[kUiTimerFrame]);
    if (k % 2 == 0 && ui->timerFn[kUiTimerView] != nullptr) {
      ui->timerFn[kUiTimerView](ui->timerData[kUiTimerView]);
    }
  }
}

}  // namespace kx
