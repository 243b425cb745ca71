#include "scheme_handler.hpp"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>
#include <QtWebEngineCore/QWebEngineUrlScheme>

#include "ipc_url.hpp"
#include "weft/assets.hpp"

namespace weft::qt {

void register_weft_scheme() {
  static bool done = false;
  if (done) return;
  done = true;
  QWebEngineUrlScheme scheme(SCHEME);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  // Secure, so that https pages may call page commands without mixed-content blocking; CORS-enabled,
  // so that remote pages' XMLHttpRequests reach the handler and can read the answer. Not local:
  // Chromium keeps every non-local page away from a local scheme, page commands included.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {

void reply_bytes(QWebEngineUrlRequestJob* job, const QByteArray& content_type, QByteArray body) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(body));
  buffer->open(QIODevice::ReadOnly);
  job->reply(content_type, buffer);
}

void reply_json(QWebEngineUrlRequestJob* job, bool ok, const nlohmann::json& value_or_message) {
  nlohmann::json body = ok ? nlohmann::json{{"ok", true}, {"value", value_or_message}}
                           : nlohmann::json{{"ok", false}, {"error", value_or_message}};
  // Invalid UTF-8 in a value becomes U+FFFD rather than failing the answer.
  std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  reply_bytes(job, "application/json", QByteArray::fromStdString(text));
}

// Chromium names an opaque origin (a sandboxed frame, a data: document) "null".
bool is_opaque(const QUrl& initiator) { return !initiator.isValid() || initiator.toString() == "null"; }

}  // namespace

SchemeHandler::SchemeHandler(runtime::Host& host, runtime::Runtime& runtime, PageRegistry& pages, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), host_(host), runtime_(runtime), pages_(pages) {}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  const QString host = url.host();
  if (host == IPC_HOST) {
    serve_command(job);
  } else if (host == LOCAL_HOST) {
    serve_file(job);
  } else {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
}

namespace {

// The tag that the page's interceptor put on the request, when it is one of a live page.
std::optional<ReadTag> caller_of(const QWebEngineUrlRequestJob* job, const PageRegistry& pages) {
  QByteArray value;
  const auto headers = job->requestHeaders();
  for (auto it = headers.cbegin(); it != headers.cend(); ++it)
    if (it.key().compare(CALLER_HEADER, Qt::CaseInsensitive) == 0) value = it.value();
  auto tag = read_caller_tag(std::string_view(value.constData(), std::size_t(value.size())));
  if (!tag || !pages.find(tag->secret)) return std::nullopt;
  return tag;
}

std::string text_of(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

}  // namespace

void SchemeHandler::serve_file(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The interceptor blocks these already; this holds for requests no page's interceptor saw.
  auto tag = caller_of(job, pages_);
  if (!may_serve_builtin(tag ? std::optional<CallerFacts>(tag->facts) : std::nullopt, text_of(job->initiator()))) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QString path = job->requestUrl().path(QUrl::FullyDecoded);
  if (path.isEmpty() || path == "/") path = "/index.html";
  const std::string key = path.toStdString();
  const auto& assets = host_.context().assets;
  auto bytes = assets ? assets->get(key) : std::nullopt;
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray body(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  std::string type(mime_type_for(key));
  // Built-in text files are UTF-8; without a charset Chromium would guess.
  if (type.starts_with("text/") || type == "application/json" || type == "image/svg+xml") type += ";charset=utf-8";
  reply_bytes(job, QByteArray::fromStdString(type), std::move(body));
}

void SchemeHandler::serve_command(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QUrl url = job->requestUrl();
  auto key = read_ipc_key(url.path(QUrl::FullyEncoded).toStdString());
  if (!key) {
    reply_json(job, false, "invalid page command address");
    return;
  }
  auto tag = caller_of(job, pages_);
  auto binding = tag ? pages_.find(tag->secret) : std::nullopt;
  if (!binding) {
    reply_json(job, false, "page command " + *key + " refused: it did not come from a page of this application");
    return;
  }
  const QUrl initiator = job->initiator();
  if (is_opaque(initiator)) {
    reply_json(job, false, "page command " + *key + " refused: the calling page has no origin");
    return;
  }

  runtime::IpcRequest request;
  request.key = std::move(*key);
  // Read from the address only once the call is admitted: a refused page's arguments are not copied.
  request.read_args = [url] { return url.query(QUrl::FullyEncoded).toStdString(); };
  request.args_encoded = true;
  request.caller.window_label = binding->window_label;
  request.caller.webview_label = binding->webview_label;
  request.caller.origin.url = text_of(initiator);
  // The interceptor saw the top document and the first party; the initiator is checked once more here.
  request.caller.origin.local = tag->facts.local && is_local_origin(request.caller.origin.url);
  request.caller.top_origin = tag->facts.top_origin;

  // The answer may come on any thread and after the page went away (the job is then gone too).
  QPointer<QWebEngineUrlRequestJob> guarded(job);
  runtime::Runtime& rt = runtime_;
  host_.ipc(std::move(request), [guarded, &rt](bool ok, const nlohmann::json& value_or_message) {
    auto answer = [guarded, ok, value = value_or_message] {
      if (guarded) reply_json(guarded.data(), ok, value);
    };
    if (rt.on_main_thread())
      answer();
    else
      rt.post(std::move(answer));
  });
}

void PageTagger::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl& url = info.requestUrl();
  if (url.scheme() != SCHEME) return;
  const bool navigation = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
  const std::string initiator = text_of(info.initiator());
  const std::string top = page_ ? text_of(page_->url()) : std::string();
  const CallerFacts facts = caller_facts(initiator, text_of(info.firstPartyUrl()), top, navigation);
  if (url.host() == LOCAL_HOST) {
    if (!may_serve_builtin(facts, initiator)) {
      info.block(true);
      return;
    }
    if (navigation) info.setHttpHeader(CALLER_HEADER, QByteArray::fromStdString(caller_tag(secret_, facts)));
  } else if (url.host() == IPC_HOST && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeXhr) {
    // Only script-made requests count as page commands: a navigation, a frame or an image pointed at
    // weft://ipc stays untagged and is refused.
    info.setHttpHeader(CALLER_HEADER, QByteArray::fromStdString(caller_tag(secret_, facts)));
  }
}

}  // namespace weft::qt
