#include "ftp/FtpClient.h"
#include "process/ProcessFacts.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>

namespace zel::ftp {

namespace {

std::atomic<int> g_open{0};

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Text that goes into an FTP command line must not end the line early.
bool sendable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string stripLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  void add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

}  // namespace

struct FtpClient::Impl {
  using Clock = std::chrono::steady_clock;
  FtpOptions opt;
  CURL* curl = nullptr;
  // While the folder is tidied: when its time in this publish ends (none outside it), and
  // whether it ran out.
  Clock::time_point cleanupEnd = Clock::time_point::max();
  bool cleanupSpent = false;
  // The listing being read, and whether it was cut at the limit.
  std::string listing;
  bool listingCut = false;
  // The addresses of the sockets being opened, for their connect (see connectSocket).
  std::map<curl_socket_t, std::string> addresses;
  bool connectTimedOut = false;
  std::string lastResponse;
  // The last two reply lines of the current request (a server may send many).
  std::string replyBefore, replyLast;
  std::string loginFolder;
  bool haveLoginFolder = false;
  std::string base;  // "ftp://host:port/"

  static size_t onHeader(char* data, size_t size, size_t n, void* self) {
    auto* d = static_cast<Impl*>(self);
    std::string line = stripLineEnd(std::string(data, size * n));
    if (!line.empty()) {
      d->lastResponse = line;
      d->replyBefore = std::move(d->replyLast);
      d->replyLast = std::move(line);
    }
    return size * n;
  }
  static size_t discard(char*, size_t size, size_t n, void*) { return size * n; }
  // Takes a piece of a listing, up to the limit: past it the transfer is stopped.
  static size_t collect(char* data, size_t size, size_t n, void* self) {
    auto* d = static_cast<Impl*>(self);
    if (d->listing.size() + size * n > d->opt.listingLimitBytes) {
      d->listingCut = true;
      return 0;
    }
    d->listing.append(data, size * n);
    return size * n;
  }

  // The connect time-out covers reaching the server only, not the login after it: each
  // socket is connected here, within connectTimeoutSec, and handed to libcurl connected
  // (whose own connect time-out would also count the server's greeting and login replies).
  static curl_socket_t openSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto* d = static_cast<Impl*>(self);
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD) return fd;
    d->addresses[fd].assign(reinterpret_cast<const char*>(&address->addr), address->addrlen);
    return fd;
  }
  static int closeSocket(void* self, curl_socket_t fd) {
    static_cast<Impl*>(self)->addresses.erase(fd);
    return ::close(fd);
  }
  static int connectSocket(void* self, curl_socket_t fd, curlsocktype purpose) {
    auto* d = static_cast<Impl*>(self);
    const auto it = d->addresses.find(fd);
    if (purpose != CURLSOCKTYPE_IPCXN || it == d->addresses.end()) return CURL_SOCKOPT_OK;
    const std::string address = it->second;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size()));
    int error = rc == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // Within the tidying's time as well, while the folder is tidied.
      const auto end = std::min(Clock::now() + std::chrono::seconds(d->opt.connectTimeoutSec), d->cleanupEnd);
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        rc = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (rc < 0 && errno == EINTR) continue;
        break;
      }
      if (rc == 0) {
        d->connectTimedOut = true;
        return CURL_SOCKOPT_ERROR;
      }
      socklen_t length = sizeof error;
      if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
    ::fcntl(fd, F_SETFL, flags);
    // Refused or unreachable: libcurl's own connect meets the same answer at once and says so.
    return error == 0 ? CURL_SOCKOPT_ALREADY_CONNECTED : CURL_SOCKOPT_OK;
  }

  std::string url(const std::string& folder, const std::string& name) const {
    std::string u = base;
    char* f = curl_easy_escape(curl, folder.c_str(), static_cast<int>(folder.size()));
    u += f;
    curl_free(f);
    u += "/";
    if (!name.empty()) {
      char* e = curl_easy_escape(curl, name.c_str(), static_cast<int>(name.size()));
      u += e;
      curl_free(e);
    }
    return u;
  }

  // Runs the request set up on the handle. While the folder is tidied, the request may take
  // what is left of the tidying's time and no more; none is made once it is spent.
  CURLcode run() {
    long timeoutMs = 0;
    if (cleanupEnd != Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(cleanupEnd - Clock::now()).count();
      if (cleanupSpent || left <= 0) {
        cleanupSpent = true;
        return CURLE_OPERATION_TIMEDOUT;
      }
      timeoutMs = static_cast<long>(left);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    replyBefore.clear();
    replyLast.clear();
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OPERATION_TIMEDOUT && cleanupEnd != Clock::time_point::max()) cleanupSpent = true;
    return rc;
  }

  // One request on the open connection; every per-request option is set afresh.
  CURLcode perform(const std::string& u, bool upload, std::FILE* in, curl_off_t size,
                   curl_slist* quote, curl_slist* postquote) {
    curl_easy_setopt(curl, CURLOPT_URL, u.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, upload ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, upload ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_READDATA, in);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, upload ? size : curl_off_t(-1));
    curl_easy_setopt(curl, CURLOPT_QUOTE, quote);
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, postquote);
    return run();
  }

  // Commands sent on their own (no transfer), stopping at the first one refused.
  CURLcode commands(std::initializer_list<std::string> lines) {
    CurlList quote;
    for (const std::string& line : lines) quote.add(line);
    return perform(base, false, nullptr, 0, quote.list, nullptr);
  }

  // Whether a file of the folder is there: 1 yes, 0 no, -1 unknown (the server would not say).
  int exists(const std::string& folder, const std::string& name) {
    CURLcode rc = perform(url(folder, name), false, nullptr, 0, nullptr, nullptr);
    return rc == CURLE_OK ? 1 : rc == CURLE_REMOTE_FILE_NOT_FOUND ? 0 : -1;
  }

  // When a file of the folder was last changed, by the server's clock (MDTM), in seconds
  // since 1970; -1 when the server does not say.
  long long modified(const std::string& folder, const std::string& name) {
    curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    CURLcode rc = perform(url(folder, name), false, nullptr, 0, nullptr, nullptr);
    curl_easy_setopt(curl, CURLOPT_FILETIME, 0L);
    curl_off_t t = -1;
    if (rc != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &t) != CURLE_OK) return -1;
    return static_cast<long long>(t);
  }

  // The names in the folder (NLST); false when the server would not list it, or its listing
  // is longer than the limit (it is read up to the limit only: a folder of millions of names,
  // or a hostile server's endless listing, never fills the memory).
  bool list(const std::string& folder, std::vector<std::string>& names) {
    listing.clear();
    listingCut = false;
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_URL, url(folder, {}).c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
    CURLcode rc = run();
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    std::string body;
    body.swap(listing);
    if (listingCut) {
      qWarning("FTP publish: the listing of %s is longer than %zu bytes; this publish skips looking for "
               "temporaries left there",
               folder.c_str(), opt.listingLimitBytes);
      return false;
    }
    if (rc != CURLE_OK) return false;
    names.clear();
    size_t start = 0;
    while (start < body.size()) {
      size_t end = body.find('\n', start);
      if (end == std::string::npos) end = body.size();
      std::string line = stripLineEnd(body.substr(start, end - start));
      // Some servers list "folder/name".
      const size_t slash = line.find_last_of('/');
      if (slash != std::string::npos) line.erase(0, slash + 1);
      if (!line.empty()) names.push_back(std::move(line));
      start = end + 1;
    }
    return true;
  }

  // The failure of a request that ended with `rc`, carrying the server's reply.
  FtpFailure failure(CURLcode rc, const std::string& response) const {
    FtpFailure::Kind kind = FtpFailure::Kind::Transfer;
    if (rc == CURLE_UPLOAD_FAILED || rc == CURLE_REMOTE_ACCESS_DENIED || rc == CURLE_QUOTE_ERROR ||
        rc == CURLE_REMOTE_DISK_FULL || rc == CURLE_REMOTE_FILE_NOT_FOUND)
      kind = FtpFailure::Kind::Server;
    else if (rc == CURLE_READ_ERROR)
      kind = FtpFailure::Kind::Local;
    return FtpFailure(kind, rc, response, curl_easy_strerror(rc));
  }

  // This publisher's part of its temporary and aside names.
  std::string publisher() const { return opt.publisher.empty() ? FtpClient::publisherPart({}) : opt.publisher; }

  std::string absolute(const std::string& folder, const std::string& name) const {
    std::string p = folder;
    if (p.empty() || p.back() != '/') p += '/';
    return p + name;
  }
};

FtpClient::FtpClient(FtpOptions options) : d_(std::make_unique<Impl>()) {
  d_->opt = std::move(options);
}

FtpClient::~FtpClient() { close(); }

bool FtpClient::isOpen() const { return d_->curl != nullptr; }

int FtpClient::openSessions() { return g_open.load(); }

const std::string& FtpClient::lastResponse() const { return d_->lastResponse; }

void FtpClient::connect() {
  close();
  globalInit();
  const FtpOptions& o = d_->opt;
  if (o.host.empty() || !sendable(o.host) || o.host.find_first_of("/?#@ ") != std::string::npos)
    throw FtpFailure(FtpFailure::Kind::Connect, 0, {}, "Invalid server name.");
  if (!sendable(o.user) || !sendable(o.password))
    throw FtpFailure(FtpFailure::Kind::Invalid, 0, {}, "Invalid login name or password.");
  std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  d_->base = "ftp://" + host + ":" + std::to_string(o.port ? o.port : 21) + "/";

  CURL* c = curl_easy_init();
  if (!c) throw FtpFailure(FtpFailure::Kind::Connect, 0, {}, "Out of memory.");
  d_->curl = c;
  ++g_open;
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERNAME, o.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, o.password.c_str());
  // Empty proxy text switches off any proxy from the environment as well.
  curl_easy_setopt(c, CURLOPT_PROXY, o.proxy.c_str());
  if (!o.proxy.empty()) curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);  // passive mode
  curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  // Reaching the server is bounded by connectTimeoutSec in connectSocket; libcurl's connect
  // time, which also counts the greeting and the login, gets room for their replies (each
  // bounded by the stall time-out).
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Impl::openSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, d_.get());
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &Impl::connectSocket);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, d_.get());
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Impl::closeSocket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, d_.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, o.connectTimeoutSec + 8 * o.stallTimeoutSec);
  curl_easy_setopt(c, CURLOPT_FTP_RESPONSE_TIMEOUT, o.stallTimeoutSec);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, o.stallTimeoutSec);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, d_.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::discard);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");

  d_->connectTimedOut = false;
  CURLcode rc = d_->perform(d_->base, false, nullptr, 0, nullptr, nullptr);
  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK && d_->connectTimedOut) rc = CURLE_OPERATION_TIMEDOUT;
    std::string response = d_->lastResponse;
    close();
    throw FtpFailure(FtpFailure::Kind::Connect, rc, response, curl_easy_strerror(rc));
  }
  char* entry = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry) {
    d_->loginFolder = entry;
    d_->haveLoginFolder = true;
  }
}

std::string FtpClient::loginFolder() const {
  if (!d_->haveLoginFolder)
    throw FtpFailure(FtpFailure::Kind::Server, 0, d_->lastResponse,
                     "The server did not tell the login folder.");
  return d_->loginFolder;
}

void FtpClient::checkFolder(const std::string& folder) {
  if (!d_->curl) throw FtpFailure(FtpFailure::Kind::Transfer, 0, {}, "Not connected.");
  if (!sendable(folder)) throw FtpFailure(FtpFailure::Kind::Invalid, 0, {}, "Invalid folder.");
  CURLcode rc = d_->perform(d_->url(folder, {}), false, nullptr, 0, nullptr, nullptr);
  if (rc == CURLE_OK) return;
  throw d_->failure(rc, d_->lastResponse);
}

namespace {

// The old picture's name while the new one is moved in (a server that does not rename onto
// an existing file): the publisher's own, so that two publishers never move or delete each
// other's, and the same for every process of the publisher, so that its next upload finds it.
std::string asideName(const std::string& remoteName, const std::string& publisher) {
  return "." + remoteName + "." + publisher + ".old";
}
// The aside name of older versions, the same for every publisher: moved back where the
// published name is missing, never deleted (it may be another publisher's old picture).
std::string sharedAsideName(const std::string& remoteName) { return "." + remoteName + ".old"; }

struct LocalFile {
  std::FILE* f = nullptr;
  ~LocalFile() {
    if (f) std::fclose(f);
  }
};

}  // namespace

namespace {

// A random part of 16 hex digits: two publishers of one identity (containers of one image,
// each its own process 1) never write the same temporary.
std::string randomPart() {
  unsigned char bytes[8] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool isHex(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// Whether `name` is a temporary of this publisher for `remoteName`:
// ".<remoteName>.<publisher>.<16 hex digits>.part".
bool isOurTemporary(const std::string& name, const std::string& remoteName, const std::string& publisher) {
  const std::string prefix = "." + remoteName + "." + publisher + ".";
  const std::string suffix = ".part";
  if (name.size() != prefix.size() + 16 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return isHex(name.substr(prefix.size(), 16));
}

}  // namespace

std::string FtpClient::publisherPart(const std::string& store) {
  // Blanks around the identity dropped, as the names already on servers were made.
  std::string machine = QByteArray::fromStdString(process::machineId()).trimmed().toStdString();
  if (machine.empty()) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) machine = host;
  }
  const std::string identity =
      "webcam publisher\n" + machine + "\n" + std::to_string(::geteuid()) + "\n" + store;
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(identity), QCryptographicHash::Sha256).toHex();
  return hash.left(12).toStdString();
}

void FtpClient::publish(const std::string& localPath, const std::string& folder,
                        const std::string& remoteName, PublishSeries* series) {
  if (!d_->curl) throw FtpFailure(FtpFailure::Kind::Transfer, 0, {}, "Not connected.");
  if (!sendable(folder) || !sendable(remoteName) || remoteName.empty() ||
      remoteName.find('/') != std::string::npos)
    throw FtpFailure(FtpFailure::Kind::Invalid, 0, {}, "Invalid remote file name.");
  LocalFile in;
  in.f = std::fopen(localPath.c_str(), "rb");
  if (!in.f) throw FtpFailure(FtpFailure::Kind::Local, 0, {}, "Cannot read the local file.");
  std::fseek(in.f, 0, SEEK_END);
  curl_off_t size = std::ftell(in.f);
  std::fseek(in.f, 0, SEEK_SET);

  const std::string publisher = d_->publisher();
  const std::string temp = "." + remoteName + "." + publisher + "." + randomPart() + ".part";
  CurlList post;
  post.add("RNFR " + d_->absolute(folder, temp));
  post.add("RNTO " + d_->absolute(folder, remoteName));
  CURLcode rc = d_->perform(d_->url(folder, temp), true, in.f, size, nullptr, post.list);
  if (rc == CURLE_QUOTE_ERROR) {
    // The new file is complete under its temporary name; the server would not rename it
    // onto the published name.
    try {
      replaceRefused(folder, temp, remoteName, in.f, size, series);
    } catch (const FtpFailure&) {
      if (series) series->look_ = true;
      cleanUp(folder, remoteName, series, false);
      throw;
    }
    rc = CURLE_OK;
  }
  if (rc == CURLE_OK) {
    cleanUp(folder, remoteName, series, true);
    return;
  }

  const std::string response = d_->lastResponse;
  if (series) series->look_ = true;
  // Take away what may have arrived under the temporary name; the final name was never
  // touched. A refused upload made nothing there.
  if (rc != CURLE_REMOTE_ACCESS_DENIED) removeTemporary(folder, temp, series);
  cleanUp(folder, remoteName, series, false);
  d_->lastResponse = response;
  throw d_->failure(rc, response);
}

// After an upload, good (`published`) or failed: aside copies and temporaries that lost connections left
// are taken care of within the tidying's budget; the first command past it ends the tidying
// (the connection is then closed: this publish has nothing more to send), and what was left
// undone is done at a later publish. Nothing of this fails the upload.
void FtpClient::cleanUp(const std::string& folder, const std::string& remoteName, PublishSeries* series,
                        bool published) {
  const bool look = !series || series->look_;
  d_->cleanupEnd = Impl::Clock::now() + std::chrono::milliseconds(std::max(0L, d_->opt.cleanupBudgetMs));
  d_->cleanupSpent = false;
  restoreAside(folder, remoteName, true);
  if (look) restoreAside(folder, remoteName, false);
  if (series) {
    // Our own temporaries that a lost connection left: their uploads have ended.
    std::vector<std::string> left;
    for (const std::string& name : series->ours_) {
      const CURLcode rc = d_->commands({"DELE " + d_->absolute(folder, name)});
      // Kept only where the server could not be asked (its refusal or "not there" ends it).
      if (rc != CURLE_OK && rc != CURLE_QUOTE_ERROR) left.push_back(name);
    }
    series->ours_ = std::move(left);
    // The folder is looked at for older temporaries after a good publish only: the picture
    // just published tells the server's time.
    if (published && !d_->cleanupSpent) tidy(folder, remoteName, *series);
    if (d_->cleanupSpent) {
      series->look_ = true;
      qWarning("FTP publish: tidying %s took longer than %ld ms and goes on at a later publish", folder.c_str(),
               d_->opt.cleanupBudgetMs);
    }
  }
  if (d_->cleanupSpent) close();
  d_->cleanupEnd = Impl::Clock::time_point::max();
  d_->cleanupSpent = false;
}

// Deletes a temporary of this upload; where the server cannot be asked (the connection is
// lost), the series keeps its name for the next upload. Its own failure does not matter
// (often there is nothing to delete).
void FtpClient::removeTemporary(const std::string& folder, const std::string& temp, PublishSeries* series) {
  const CURLcode rc = d_->commands({"DELE " + d_->absolute(folder, temp)});
  if (series && rc != CURLE_OK && rc != CURLE_QUOTE_ERROR) series->ours_.push_back(temp);
}

// After a good publish: at the start of a series and after a failure, the folder is looked
// at for temporaries of this publisher that lost connections (or killed programs) left, and
// those older than any upload can take are deleted, by the server's own clock: the picture
// just published tells its time. A younger one may be another process's upload in progress
// (containers made from one image publish under one identity): it stays, and is looked at
// again once it would be old. Without MDTM nothing is deleted.
void FtpClient::tidy(const std::string& folder, const std::string& remoteName, PublishSeries& series) {
  if (!series.look_ && series.lookAgainAt_ < 0) return;
  const long long now = d_->modified(folder, remoteName);
  if (now < 0) {
    series.look_ = false;
    series.lookAgainAt_ = -1;
    return;
  }
  if (!series.look_ && now < series.lookAgainAt_) return;
  series.look_ = false;
  series.lookAgainAt_ = -1;
  std::vector<std::string> names;
  if (!d_->list(folder, names)) return;
  const std::string publisher = d_->publisher();
  for (const std::string& name : names) {
    if (!isOurTemporary(name, remoteName, publisher)) continue;
    const long long changed = d_->modified(folder, name);
    if (changed < 0) continue;
    if (now - changed >= kStaleTemporarySec) {
      d_->commands({"*DELE " + d_->absolute(folder, name)});
    } else {
      const long long old = changed + kStaleTemporarySec;
      series.lookAgainAt_ = series.lookAgainAt_ < 0 ? old : std::min(series.lookAgainAt_, old);
    }
  }
}

// A copy of the old picture that an earlier upload moved aside and could not take back or
// delete (its connection was lost in between): moved back when the published name is
// missing, deleted when the new picture made it in. Nothing of this fails the upload.
void FtpClient::restoreAside(const std::string& folder, const std::string& remoteName, bool own) {
  const std::string aside = own ? asideName(remoteName, d_->publisher()) : sharedAsideName(remoteName);
  if (d_->exists(folder, aside) != 1) return;
  const int published = d_->exists(folder, remoteName);
  if (published == 0)
    d_->commands({"RNFR " + d_->absolute(folder, aside), "RNTO " + d_->absolute(folder, remoteName)});
  else if (published == 1 && own)
    d_->commands({"*DELE " + d_->absolute(folder, aside)});
}

// The server would not rename the new file onto the published name (a file system whose
// rename does not replace a file, or a server that renames nothing). The published name is
// missing at most between two commands: the old picture is renamed aside, the new one moved
// in, the aside copy deleted; when the move in fails, the old picture is renamed back and the
// failure reported. Where even the old picture cannot be renamed, the server takes no
// renames: the picture is uploaded straight onto its name, so that it keeps being updated.
void FtpClient::replaceRefused(const std::string& folder, const std::string& temp,
                               const std::string& remoteName, std::FILE* in, long long size,
                               PublishSeries* series) {
  const std::string target = d_->absolute(folder, remoteName);
  const std::string part = d_->absolute(folder, temp);
  const std::string aside = d_->absolute(folder, asideName(remoteName, d_->publisher()));
  CURLcode rc = d_->commands({"RNFR " + target, "RNTO " + aside});
  if (rc == CURLE_QUOTE_ERROR && d_->commands({"DELE " + aside}) == CURLE_OK) {
    // An aside copy of ours that a lost connection left stood in the way (the published name
    // is there, so it was an older picture).
    rc = d_->commands({"RNFR " + target, "RNTO " + aside});
  }
  if (rc == CURLE_OK) {
    rc = d_->commands({"RNFR " + part, "RNTO " + target});
    if (rc == CURLE_OK) {
      d_->commands({"*DELE " + aside});
      return;
    }
    const std::string response = d_->lastResponse;
    d_->commands({"RNFR " + aside, "RNTO " + target});
    removeTemporary(folder, temp, series);
    d_->lastResponse = response;
    throw d_->failure(rc, response);
  }
  const std::string response = d_->lastResponse;
  removeTemporary(folder, temp, series);
  if (rc != CURLE_QUOTE_ERROR) {
    d_->lastResponse = response;
    throw d_->failure(rc, response);
  }
  std::rewind(in);
  rc = d_->perform(d_->url(folder, remoteName), true, in, curl_off_t(size), nullptr, nullptr);
  if (rc != CURLE_OK) throw d_->failure(rc, d_->lastResponse);
}

void FtpClient::remove(const std::string& folder, const std::string& remoteName) {
  if (!d_->curl) throw FtpFailure(FtpFailure::Kind::Transfer, 0, {}, "Not connected.");
  if (!sendable(folder) || !sendable(remoteName))
    throw FtpFailure(FtpFailure::Kind::Invalid, 0, {}, "Invalid remote file name.");
  CURLcode rc = d_->commands({"DELE " + d_->absolute(folder, remoteName)});
  if (rc == CURLE_OK) return;
  throw d_->failure(rc, d_->lastResponse);
}

void FtpClient::close() {
  if (!d_->curl) return;
  curl_easy_cleanup(d_->curl);
  d_->curl = nullptr;
  --g_open;
}

}  // namespace zel::ftp
