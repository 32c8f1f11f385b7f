#pragma once
// One FTP session: log in, learn the login folder, check a folder, and publish a file in a
// folder so that the server never holds a partial file under the final name (upload under
// a temporary name, then rename over the old file) wherever the server renames files.
// Passive mode; an optional proxy (an HTTP proxy tunnelled with CONNECT) or a direct
// connection. Synchronous; one object per session; the connection closes with close() or the
// object.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpFailure.h"

namespace zel::ftp {

struct FtpOptions {
  std::string host;
  std::uint16_t port = 0;  // 0: the FTP default port 21
  std::string user;
  std::string password;
  std::string proxy;  // empty: direct connection, whatever the environment says
  long connectTimeoutSec = 30;  // to reach the server (or proxy); the login's replies wait as long as any
  long stallTimeoutSec = 60;    // a transfer or reply that moves nothing for this long fails
  // What the tidying of the folder (aside copies and temporaries that lost connections left)
  // may add to one publish at most; what it could not finish waits for a later publish.
  long cleanupBudgetMs = 3000;
  // The most of a folder's name listing the tidying reads; a longer listing is cut there and
  // the tidying skipped for that publish.
  std::size_t listingLimitBytes = std::size_t(4) << 20;
  // The publisher part of this publisher's temporary names (letters and digits, see
  // FtpClient::publisherPart); empty: publisherPart("") of this machine and user.
  std::string publisher;
};

// What one publisher keeps between the uploads of one series of pictures (one object for the
// series, kept by the caller across its sessions): its own temporaries that a lost connection
// left on the server, and when the folder is next looked at for older ones of this publisher.
class PublishSeries {
 public:
  PublishSeries() = default;

 private:
  friend class FtpClient;
  bool look_ = true;  // at the start of the series and after a failed publish
  // The server's time (from its MDTM) at which a temporary of this publisher seen in the
  // folder is old enough to go; -1: none waits.
  long long lookAgainAt_ = -1;
  std::vector<std::string> ours_;  // names of this series' own temporaries left behind
};

class FtpClient {
 public:
  explicit FtpClient(FtpOptions options);
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Connects and logs in. Throws FtpFailure (Kind::Connect) when the server cannot be
  // reached or refuses the login.
  void connect();
  // The folder the server put us in after login (its reply to PWD). Throws FtpFailure
  // (Kind::Server) when the server gave none.
  std::string loginFolder() const;

  // Makes sure the absolute folder exists and can be entered (CWD).
  void checkFolder(const std::string& folder);
  // Uploads localPath into the absolute folder as remoteName: first as a temporary name
  // (".<remoteName>.<publisher part>.<random part>.part") in the same folder, then renamed
  // over remoteName. A server that refuses that rename gets the old remoteName renamed aside
  // (".<remoteName>.<publisher part>.old"), the new file moved in and the aside copy deleted,
  // so the published name is missing at most between two commands; when the move in fails,
  // the old file is renamed back. A server that renames nothing gets the file uploaded
  // straight onto remoteName. On failure the temporary file is removed (as far as the server
  // allows) and the old remoteName stays.
  // After the upload (good or failed) the folder is tidied, within `cleanupBudgetMs`: an
  // aside copy of this publisher that a lost connection left is moved back when the published
  // name is missing (else deleted), and so is an aside copy of an older version
  // (".<remoteName>.old", shared by every publisher: moved back, never deleted). With
  // `series`: a temporary of this series that a lost connection left is deleted at the next
  // upload; at the series' first good publish and the first one after a failure, the folder is
  // looked at (a listing of at most `listingLimitBytes`) for temporaries of this publisher that
  // are older than any upload can take by the server's clock (MDTM; without it they are left),
  // and those are deleted. Nothing of this tidying fails the upload; what the budget did not
  // allow is done at a later publish.
  void publish(const std::string& localPath, const std::string& folder, const std::string& remoteName,
               PublishSeries* series = nullptr);
  // Deletes a file in the absolute folder.
  void remove(const std::string& folder, const std::string& remoteName);

  // Closes the connection (nothing when closed). Safe to call more than once.
  void close();
  bool isOpen() const;

  // The server's last reply line, without line end.
  const std::string& lastResponse() const;

  // Sessions with an open connection in this process (for checks that nothing leaks).
  static int openSessions();

  // The publisher part of temporary names: a hash of this machine's id, the user and `store`
  // (the settings the publisher runs on), 12 hex digits. The same for every process of one
  // identity, and never the machine id itself: the folder is often public.
  static std::string publisherPart(const std::string& store);
  // A temporary left by a publisher that is older than this on the server's clock is no
  // upload in progress (an upload that moves nothing for a minute is given up, and the rename
  // follows at once).
  static constexpr long long kStaleTemporarySec = 600;

 private:
  void restoreAside(const std::string& folder, const std::string& remoteName, bool own);
  void removeTemporary(const std::string& folder, const std::string& temp, PublishSeries* series);
  void cleanUp(const std::string& folder, const std::string& remoteName, PublishSeries* series, bool published);
  void tidy(const std::string& folder, const std::string& remoteName, PublishSeries& series);
  void replaceRefused(const std::string& folder, const std::string& temp,
                      const std::string& remoteName, std::FILE* in, long long size,
                      PublishSeries* series);

  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace zel::ftp
