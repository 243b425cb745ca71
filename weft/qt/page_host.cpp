#include "page_host.hpp"

#include <cstdint>
#include <cstdio>
#include <utility>

#include <QtCore/QTimer>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QWidget>

#include "input_watcher.hpp"
#include "page_scripts.hpp"
#include "paint_watcher.hpp"
#include "permission_prompt.hpp"
#include "qt_runtime.hpp"
#include "scheme_handler.hpp"
#include "web_error.hpp"
#include "web_page.hpp"
#include "weft/boot_trace.hpp"

namespace weft::qt {

namespace {

QColor to_qcolor(const Color& c) { return QColor(c.r, c.g, c.b, c.a); }

LoadErrorDomain to_domain(QWebEngineLoadingInfo::ErrorDomain d) {
  switch (d) {
    case QWebEngineLoadingInfo::NoErrorDomain: return LoadErrorDomain::None;
    case QWebEngineLoadingInfo::InternalErrorDomain: return LoadErrorDomain::Internal;
    case QWebEngineLoadingInfo::ConnectionErrorDomain: return LoadErrorDomain::Connection;
    case QWebEngineLoadingInfo::CertificateErrorDomain: return LoadErrorDomain::Certificate;
    case QWebEngineLoadingInfo::HttpErrorDomain: return LoadErrorDomain::Http;
    case QWebEngineLoadingInfo::FtpErrorDomain: return LoadErrorDomain::Ftp;
    case QWebEngineLoadingInfo::DnsErrorDomain: return LoadErrorDomain::Dns;
    case QWebEngineLoadingInfo::HttpStatusCodeDomain: return LoadErrorDomain::HttpStatus;
  }
  return LoadErrorDomain::None;
}

std::string full_text(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

constexpr int FINISH_WAIT_MS = 250;

const char* termination_text(QWebEnginePage::RenderProcessTerminationStatus status) {
  switch (status) {
    case QWebEnginePage::NormalTerminationStatus: return "normal";
    case QWebEnginePage::AbnormalTerminationStatus: return "abnormal";
    case QWebEnginePage::CrashedTerminationStatus: return "crashed";
    case QWebEnginePage::KilledTerminationStatus: return "killed";
  }
  return "unknown";
}

}  // namespace

// ---- the page and its replacement ---------------------------------------------------------------

PageHost::PageHost(QtRuntime& runtime, const WindowConfig& config, const std::string& secret, QWebEngineView* view,
                   QWidget* window)
    : runtime_(runtime),
      config_(config),
      secret_(secret),
      view_(view),
      window_(window),
      core_([this] { return current_url(); }) {
  new InputWatcher(view_, [this] { hand_offs_.user_input(); });
  reload_timer_ = new QTimer(window_);
  reload_timer_->setSingleShot(true);
  // Never early: the spacing between reloads is the point.
  reload_timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(reload_timer_, &QTimer::timeout, window_, [this] { on_reload_due(); });
  make_page();
}

PageHost::~PageHost() = default;

bool PageHost::has_page() const { return !page_.isNull(); }

void PageHost::detach() {
  navigations_.drop_finish();
  if (reload_timer_) reload_timer_->stop();
  if (page_) {
    page_->detach_owner();
    QObject::disconnect(page_, nullptr, nullptr, nullptr);
  }
}

void PageHost::make_page() {
  page_ = new WebPage(this, &runtime_.profile(), view_);
  tagger_ = new PageTagger(secret_, page_, page_);
  page_->setUrlRequestInterceptor(tagger_);
  install_page_scripts(page_->scripts(), config_.label, runtime_.host().page_scripts(), config_.initialization_scripts);
  if (config_.background_color) page_->setBackgroundColor(to_qcolor(*config_.background_color));
  view_->setPage(page_);
  connect_page();
}

void PageHost::replace_page() {
  // A completion still held back is reported at the next navigation, not from inside the engine's
  // signal.
  QPointer<WebPage> old = page_;
  if (old) {
    // Its questions to the user go with it: nobody would hear the answer.
    close_permission_prompts(window_, old);
    old->detach_owner();
    QObject::disconnect(old, nullptr, nullptr, nullptr);
  }
  make_page();
  // What the old page had under way ends there.
  for (const std::uint64_t id : navigations_.abandon())
    core_.raise_navigation_completed(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  if (old) old->deleteLater();
}

void PageHost::connect_page() {
  QObject::connect(page_, &QWebEnginePage::loadingChanged, page_,
                   [this](const QWebEngineLoadingInfo& info) { on_loading_changed(info); });
  QObject::connect(page_, &QWebEnginePage::newWindowRequested, page_,
                   [this](QWebEngineNewWindowRequest& request) { on_new_window_requested(request); });
  QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
                   [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                     on_permission_requested(origin, feature);
                   });
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                   [this](QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
                     on_renderer_ended(status, exit_code);
                   });
  // The top-level document has changed: what the page asks for from now on is its own, also when
  // the engine calls it a redirect (a script's navigation while the page loads), and a navigation
  // asked for that got there was not dropped, whatever its page does next.
  QObject::connect(page_, &QWebEnginePage::urlChanged, page_, [this](const QUrl& url) {
    owner_.ended();
    // The owner's navigation is there, also one within the same document that asked the decision
    // nothing: its extra hand-off is not for whatever loads next.
    if (navigations_.committed(full_text(url))) owner_.arrived();
    on_url_changed(url);
  });
  // window.close() of the top-level document closes the window.
  QObject::connect(page_, &QWebEnginePage::windowCloseRequested, window_, [this] {
    if (window_) window_->close();
  });
}

// ---- what the window's owner asks of the page ---------------------------------------------------

void PageHost::load_first(const QUrl& url) {
  // Tracked like any navigation asked for: also where a renderer that ends before it has loaded
  // brings the window back to.
  navigations_.asked(full_text(url));
  page_->load(url);
}

void PageHost::navigate(const QUrl& url) {
  // Kept until the engine has loaded it: one it drops is asked for again.
  const QUrl document = url.adjusted(QUrl::RemoveFragment);
  navigations_.asked(full_text(url), url.hasFragment() && page_->url().adjusted(QUrl::RemoveFragment) == document);
  owner_.asked();
  scripts_.navigated();
  page_->load(url);
}

Result<void> PageHost::eval(const std::string& script) {
  switch (scripts_.evaluated(script)) {
    case OwedScripts::Fate::Send:
      send_script(script);
      return {};
    case OwedScripts::Fate::Owed:
      return {};
    case OwedScripts::Fate::Lost:
      break;
  }
  return make_error("the window is loading another page after its renderer ended: the script has no document");
}

void PageHost::send_script(const std::string& script) {
  const std::uint64_t id = scripts_.sent(script);
  const QPointer<WebPage> page(page_);
  page_->runJavaScript(QString::fromStdString(script));
  // The engine answers a script sent to a renderer that died too, after the end, with no value: the
  // answer of one whose value is undefined. The marker, run after it in the same document, comes back
  // only when the document ran it.
  const QString marker = QStringLiteral("weft-script-ran-%1").arg(id);
  page_->runJavaScript(QLatin1Char('\'') + marker + QLatin1Char('\''),
                       [this, page, id, marker](const QVariant& result) {
                         // A replaced page's unconfirmed scripts have moved on with the recovery.
                         if (gone_ || !page || page != page_) return;
                         if (result.toString() == marker) scripts_.ran(id);
                       });
}

std::string PageHost::current_url() const {
  if (!page_) return {};
  return full_text(page_->url());
}

// ---- navigation requests and loads --------------------------------------------------------------

bool PageHost::on_navigation_request(const std::string& url, bool redirect, bool typed) {
  // The previous navigation's completion is reported before anything of this one.
  navigations_.flush_finish();
  // Whose request this is; a redirect belongs to the one before it.
  owner_.request(redirect, typed);
  // A text that does not parse proceeds without asking.
  if (auto parsed = parse_url(url); parsed && config_.on_navigation) {
    const std::string from = current_url();
    NavigationRequest request{owner_.owner_asked(), from.empty() ? std::nullopt : parse_url(from),
                              hand_off_permit(owner_.owner_asked())};
    if (!config_.on_navigation(*parsed, request)) {
      // A refused request ends its navigation: the owner's gets no more than this one unlimited.
      navigations_.refused(url, redirect && owner_.owner_asked());
      owner_.ended();
      return false;
    }
  }
  hand_offs_.navigation_accepted(owner_.brings_hand_off());
  const std::uint64_t id = navigations_.accepted(url, redirect, typed);
  if (!url.starts_with(std::string(SCHEME) + ':')) boot_mark("remote-navigation-accepted");
  core_.raise_navigation_starting(id, url);
  return true;
}

HandOffPermit PageHost::hand_off_permit(bool owner_asked) {
  if (owner_asked) return [] { return HandOff::Allowed; };
  return [this] { return hand_offs_.take(); };
}

void PageHost::reissue(const std::string& url) {
  if (gone_ || !page_) return;
  owner_.asked();
  page_->load(QUrl::fromEncoded(QByteArray::fromStdString(url)));
}

void PageHost::on_loading_changed(const QWebEngineLoadingInfo& info) {
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      on_load_started(info);
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      on_load_ended(info);
      break;
  }
}

void PageHost::on_load_started(const QWebEngineLoadingInfo& info) {
  navigations_.flush_finish();
  scripts_.document_left();
  const std::string url = full_text(info.url());
  const auto load = navigations_.load_started(url);
  if (!load.reported) return;
  if (!load.announced) core_.raise_navigation_starting(load.id, url);
  if (auto parsed = parse_url(url)) runtime_.host().page_load(config_.label, {PageLoadPayload::Event::Started, *parsed});
}

void PageHost::on_load_ended(const QWebEngineLoadingInfo& info) {
  // The owner's navigation is over, also one that left the address as it was.
  owner_.ended();
  const bool success = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
  const auto end = navigations_.load_ended(full_text(info.url()), success);
  // From the loop: the engine does not take a new navigation from inside its own signal.
  if (end.reissue) QTimer::singleShot(0, page_, [this, url = *end.reissue] { reissue(url); });
  // What a recovery owes its page runs once that has loaded; a dropped load asked for again keeps it.
  if (!end.reissue)
    for (const std::string& script : scripts_.load_ended(success)) send_script(script);
  if (!end.id) return;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
    status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  else if (!success)
    status = web_error_status(to_domain(info.errorDomain()), info.errorCode());
  // Reported once the view has painted the page (or after a short wait when nothing is painted,
  // e.g. while minimized): a page-load handler that blocks the main thread (the shell's
  // reachability check) would otherwise leave the window blank meanwhile.
  std::string shown = current_url();
  const bool local = info.url().scheme() == QLatin1String(SCHEME);
  boot_mark(local ? "splash-loaded" : "page-loaded");
  defer_finish([this, label = config_.label, shown, id = *end.id, cancelled = end.cancelled, success, status,
                local] {
    if (local) boot_mark("splash-reported");
    QPointer<WebPage> alive(page_);
    // Navigations that this load replaced come to an end first, as cancelled ones.
    for (const std::uint64_t replaced : cancelled) {
      if (!alive) return;
      core_.raise_navigation_completed(replaced, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    }
    if (auto parsed = parse_url(shown)) runtime_.host().page_load(label, {PageLoadPayload::Event::Finished, *parsed});
    if (alive) core_.raise_navigation_completed(id, success, status);
  });
}

void PageHost::on_url_changed(const QUrl& url) {
  // The engine puts about:blank and about:srcdoc into the top document without a navigation request;
  // the decision has its say now, and what it refuses is undone.
  if (url.scheme() != QLatin1String("about")) {
    shown_url_ = url;
    return;
  }
  auto parsed = parse_url(full_text(url));
  if (!parsed || !config_.on_navigation) return;
  NavigationRequest request{false, parse_url(full_text(shown_url_)), hand_off_permit(false)};
  if (config_.on_navigation(*parsed, request)) return;
  // From the loop: the engine does not take a new navigation from inside its own signal.
  QTimer::singleShot(0, page_, [this] {
    if (gone_ || !page_ || page_->url().scheme() != QLatin1String("about") || !shown_url_.isValid()) return;
    // Back to the page before it, as it was where the engine kept it, or else that page afresh.
    if (page_->history()->canGoBack() && page_->history()->backItem().url() == shown_url_)
      page_->triggerAction(QWebEnginePage::Back);
    else
      page_->load(shown_url_);
  });
}

// ---- holding back a completion until the view has painted ---------------------------------------

void PageHost::defer_finish(std::function<void()> report) {
  const std::uint64_t generation = navigations_.hold_finish(std::move(report));
  if (view_) {
    QWidget* surface = view_->focusProxy();
    if (surface && surface != watched_surface_) {
      watched_surface_ = surface;
      surface->installEventFilter(new PaintWatcher(surface, [this] { on_surface_painted(); }));
    }
  }
  QTimer::singleShot(FINISH_WAIT_MS, page_, [this, generation] {
    if (generation != navigations_.finish_generation()) return;
    boot_mark("finish-wait-expired");
    navigations_.flush_finish();
  });
}

void PageHost::on_surface_painted() {
  if (!navigations_.finish_held()) return;
  boot_mark("splash-painted");
  // From the loop, once the paint has reached the screen.
  const std::uint64_t generation = navigations_.finish_generation();
  QTimer::singleShot(0, page_, [this, generation] { navigations_.flush_finish(generation); });
}

// ---- new windows and permissions ----------------------------------------------------------------

void PageHost::on_new_window_requested(QWebEngineNewWindowRequest& request) {
  auto parsed = parse_url(full_text(request.requestedUrl()));
  // An address that does not parse is refused without asking.
  if (!parsed || !config_.on_new_window) return;
  NewWindowFeatures features;
  const QRect geometry = request.requestedGeometry();
  if (geometry.isValid()) {
    features.x = geometry.x();
    features.y = geometry.y();
    features.width = geometry.width();
    features.height = geometry.height();
  }
  features.user_initiated = request.isUserInitiated();
  features.hand_off = hand_off_permit(false);
  // Weft opens no second window: an answer of Allow or Create is treated as Deny.
  (void)config_.on_new_window(*parsed, features);
}

void PageHost::on_permission_requested(const QUrl& origin, QWebEnginePage::Feature feature) {
  QPointer<WebPage> page(page_);
  const auto state = core_.raise_permission_requested(permission_kinds(feature), full_text(origin));
  if (!page) return;
  if (state == COREWEBVIEW2_PERMISSION_STATE_ALLOW)
    page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionGrantedByUser);
  else if (state == COREWEBVIEW2_PERMISSION_STATE_DENY)
    page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
  else
    // The web view's own handling: ask the user.
    open_permission_prompt(window_, page, origin, feature);
}

// ---- after a renderer's end ---------------------------------------------------------------------

void PageHost::on_renderer_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
  // A window that is closing takes its renderer with it; nothing to show again.
  if (gone_) return;
  const bool abnormal = status != QWebEnginePage::NormalTerminationStatus;
  std::string shown = current_url();
  if (shown.empty() && page_) shown = full_text(page_->requestedUrl());
  const auto delay = recovery_.renderer_ended(abnormal, navigations_.destination(shown));
  if (!delay || !reload_timer_) return;
  scripts_.renderer_ended(recovery_.target() == shown);
  // The engine does not hand the page scripts to a renderer it starts again for the same page: every
  // document after that would lack them (in child frames at once, in the top frame at times). So what
  // comes back comes in a new page.
  replace_page();
  const std::string when = delay->count() == 0 ? std::string("now") : "in " + std::to_string(delay->count()) + " ms";
  // The address without what may be private (a sign-in callback's query, say).
  const QUrl::FormattingOptions hidden = QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment;
  const std::string target =
      QUrl::fromEncoded(QByteArray::fromStdString(recovery_.target())).toString(hidden).toStdString();
  std::fprintf(stderr, "weft: window \"%s\": the renderer ended (%s, exit code %d); recovering %s %s\n",
               config_.label.c_str(), termination_text(status), exit_code, target.c_str(), when.c_str());
  std::fflush(stderr);
  // From the loop even when at once: the ended page is still inside its own signal.
  reload_timer_->start(*delay);
}

void PageHost::on_reload_due() {
  if (gone_ || !page_) return;
  // The fresh page has been sent somewhere since (the owner navigated): that load stands.
  const bool sent_elsewhere = page_->isLoading() || !page_->url().isEmpty();
  if (recovery_.reload_due(sent_elsewhere) != RendererRecovery::Action::Reload) {
    scripts_.navigated();
    return;
  }
  // The address loaded afresh rather than the engine's reload, which would send a form's data again
  // without asking anyone; tracked like any navigation asked for, so that one the engine drops is
  // asked for again.
  const QUrl target = QUrl::fromEncoded(QByteArray::fromStdString(recovery_.target()));
  navigations_.asked(full_text(target));
  page_->load(target);
}

}  // namespace weft::qt
