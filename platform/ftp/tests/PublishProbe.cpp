// A publisher as a process of its own, for tests that run several at once (each in a process
// namespace of its own, so that they share a process id): publishes one local file COUNT times
// into FOLDER as NAME on the loopback server at PORT, with one series and the publisher part of
// STORE on this machine. Prints "pid <its process id>" first; exits 0 when every publish
// succeeded, else 1 with the failure on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ftp/FtpClient.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: ftp_publish_probe PORT USER PASSWORD FOLDER NAME FILE COUNT STORE\n");
    return 2;
  }
  std::printf("pid %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  zel::ftp::FtpOptions o;
  o.host = "127.0.0.1";
  o.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  o.user = argv[2];
  o.password = argv[3];
  o.connectTimeoutSec = 20;
  o.stallTimeoutSec = 20;
  o.publisher = zel::ftp::FtpClient::publisherPart(argv[8]);
  zel::ftp::PublishSeries series;
  const int count = std::atoi(argv[7]);
  for (int i = 0; i < count; ++i) {
    try {
      zel::ftp::FtpClient ftp(o);
      ftp.connect();
      ftp.publish(argv[6], argv[4], argv[5], &series);
    } catch (const zel::ftp::FtpFailure& f) {
      std::fprintf(stderr, "publish %d failed: %s %s\n", i, f.what(), f.response().c_str());
      return 1;
    }
  }
  return 0;
}
