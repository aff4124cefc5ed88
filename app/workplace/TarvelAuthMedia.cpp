/*
 * Downloads protected media with the worker's sync token and turns photos into textures.
 * LoadBytesAsync does the transfer and walks redirects itself, so that it can decide at each hop
 * whether the token header may go along. LoadTextureAsync builds on it with the smaller photo
 * limit and passes the bytes to DecodePhoto. The two link tests look only at the text of a link
 * and request nothing.
 */
#include "app/workplace/TarvelAuthMedia.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "app/signin/AuthSession.h"
#include "platform/core/Player.h"
#include "platform/net/UrlEscape.h"
#include "platform/net/WebClient.h"
#include "platform/render/ImageCodec.h"
#include "platform/text/Format.h"

namespace Tarvel::Media {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool PathEndsWith(const std::string& url, std::initializer_list<const char*> extensions) {
  if (url.empty()) return false;
  // Cutting at the "?" comes first, so "a.JPG?v=2" matches ".jpg" while "get?file=a.png" does not
  // match ".png".
  const std::string path = Lower(url.substr(0, url.find('?')));
  for (std::string_view extension : extensions) {
    if (path.size() >= extension.size() && path.compare(path.size() - extension.size(), extension.size(), extension) == 0)
      return true;
  }
  return false;
}

// Scheme, host and port of an absolute link, in lower case: what a redirect must keep for the
// token header to follow it.
std::string OriginOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const std::size_t end = url.find_first_of("/?#", scheme + 3);
  std::string origin = Lower(url.substr(0, end));
  if (const std::size_t at = origin.rfind('@'); at != std::string::npos && at > scheme)
    origin.erase(scheme + 3, at - scheme - 2);  // credentials are not part of the host
  return origin;
}

}  // namespace

TarvelAuthMedia::Timeouts& TarvelAuthMedia::DownloadTimeouts() { return engine::Player::Current().Statics<Timeouts>(); }

std::string TarvelAuthMedia::WithToken(const std::string& url) {
  if (url.empty()) return url;
  const std::string token = Auth::AuthSession::SyncToken();
  // The name is searched in a lower-case copy, so "Sync_Token=" also counts as present, and the
  // link itself keeps its case.
  if (token.empty() || Lower(url).find("sync_token=") != std::string::npos) return url;
  // Escaping keeps characters such as "&" or "+" in the token from changing the query. "/a"
  // becomes "/a?sync_token=…" and "/a?b=1" becomes "/a?b=1&sync_token=…".
  return url + (url.find('?') != std::string::npos ? "&" : "?") + "sync_token=" + engine::UrlEscape(token);
}

engine::Task<TarvelAuthMedia::Bytes> TarvelAuthMedia::LoadBytesAsync(std::string url, std::size_t maxBytes) {
  if (url.empty()) throw std::invalid_argument("url required");
  const std::string token = Auth::AuthSession::SyncToken();
  // Copied once, so all hops of this download use the same limits even if the shared ones change
  // during a wait. The total limit applies to each request, not to the whole chain.
  const Timeouts limits = DownloadTimeouts();
  const std::string tokenOrigin = OriginOf(url);
  // Only the first address gets the token in its query; redirect targets are requested exactly as
  // the server names them.
  std::string next = WithToken(url);
  for (int redirects = 0;; ++redirects) {
    engine::WebRequestSpec spec;
    spec.method = "GET";
    spec.url = next;
    spec.connectTimeoutSeconds = limits.connectSeconds;
    spec.timeoutSeconds = limits.totalSeconds;
    // Compared with the original link rather than the previous hop, so a chain that leaves the
    // origin loses the header and gets it back only on returning there.
    if (!token.empty() && OriginOf(next) == tokenOrigin) spec.headers.emplace_back("X-Tarvel-Token", token);
    spec.maxBodyBytes = maxBytes;
    auto request = engine::Player::Current().web().Send(std::move(spec));
    co_await request;
    // Tested before success, so a reply past the limit is reported as TooLarge whatever its
    // status. The shift turns bytes into MiB: 67108864 gives 64.
    if (request->tooLarge())
      throw TooLarge(engine::fmt::Format("download {0}: larger than {1} MiB", request->status(), maxBytes >> 20));
    if (request->succeeded()) {
      const std::string& body = request->body();
      co_return Bytes(body.begin(), body.end());
    }
    const long status = request->status();
    const bool redirect = request->transportOk() && status >= 300 && status < 400;
    if (!redirect) throw std::runtime_error(engine::fmt::Format("download {0}: {1}", status, request->error()));
    if (request->redirectUrl().empty())
      throw std::runtime_error(engine::fmt::Format("download {0}: redirect without a target", status));
    // The count starts at 0, so five redirects are followed, six requests in all, and a sixth
    // redirect raises the error.
    if (redirects == MaxRedirects)
      throw std::runtime_error(engine::fmt::Format("download {0}: more than {1} redirects", status, MaxRedirects));
    next = request->redirectUrl();
  }
}

engine::Task<std::shared_ptr<engine::Texture2D>> TarvelAuthMedia::LoadTextureAsync(std::string url) {
  Bytes bytes;
  bool tooLarge = false;
  try {
    bytes = co_await LoadBytesAsync(std::move(url), kPhotoLimitBytes);
  } catch (const TooLarge&) {
    // Only the size failure is turned into a decode failure; transport errors and an empty link
    // pass to the caller with their own text.
    tooLarge = true;
  }
  auto texture = tooLarge ? nullptr : DecodePhoto(bytes);
  if (!texture) throw std::runtime_error("texture decode failed");
  co_return texture;
}

std::shared_ptr<engine::Texture2D> TarvelAuthMedia::DecodePhoto(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return nullptr;
  // Made without a mip chain, so the decoded texture is already the one handed out.
  auto texture = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::RGBA32, false);
  if (!engine::LoadImage(*texture, bytes)) return nullptr;
  // Clamping keeps bilinear filtering from blending in pixels of the opposite edge at the photo's
  // border.
  texture->wrapMode = engine::TextureWrapMode::Clamp;
  texture->filterMode = engine::FilterMode::Bilinear;
  texture->anisoLevel = 1;
  return texture;
}

bool TarvelAuthMedia::LooksLikeImage(const std::string& url) {
  return PathEndsWith(url, {".jpg", ".jpeg", ".png", ".webp"});
}

bool TarvelAuthMedia::LooksLikeVideo(const std::string& url) { return PathEndsWith(url, {".mp4", ".webm", ".m3u8"}); }

}  // namespace Tarvel::Media
