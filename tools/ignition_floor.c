#define _GNU_SOURCE
/* The least an ignition try can cost: for each line given, a thread that does what a
 * station waiting for its phone does and nothing else (the input purged, a zero byte
 * written, up to 30 ms of waiting for an answer, what came read), over and over. The idle
 * bench builds it and measures it beside velkano-cli on the same simulated phones.
 * Says "trying" on standard output once every line is open; runs until killed. */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#define READ_TOTAL_MS 30

static void *Try(void *arg) {
  const int fd = *(const int *)arg;
  const unsigned char ignition = 0;
  unsigned char answer[64];
  const struct timespec wait = {0, READ_TOTAL_MS * 1000000L};
  for (;;) {
    tcflush(fd, TCIFLUSH);
    if (write(fd, &ignition, 1) < 0) return NULL;
    struct pollfd p = {fd, POLLIN, 0};
    if (ppoll(&p, 1, &wait, NULL) > 0 && read(fd, answer, sizeof answer) < 0) return NULL;
  }
}

int main(int argc, char **argv) {
  static int fds[256];
  static pthread_t threads[256];
  const int lines = argc - 1 < 256 ? argc - 1 : 256;
  for (int i = 0; i < lines; ++i) {
    fds[i] = open(argv[i + 1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct termios raw;
    if (fds[i] < 0 || tcgetattr(fds[i], &raw) != 0) {
      perror(argv[i + 1]);
      return 1;
    }
    cfmakeraw(&raw);
    cfsetspeed(&raw, B38400);
    tcsetattr(fds[i], TCSANOW, &raw);
  }
  for (int i = 0; i < lines; ++i) pthread_create(&threads[i], NULL, Try, &fds[i]);
  puts("trying");
  fflush(stdout);
  for (int i = 0; i < lines; ++i) pthread_join(threads[i], NULL);
  return 0;
}
