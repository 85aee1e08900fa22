/* Times two commands alternately, RUNS times each, so that both see the same
 * machine load, and prints one line:
 *   MEDIAN_A_US MEDIAN_B_US PEAK_A_KIB
 * (medians in microseconds of wall time, peak resident memory of A in KiB).
 * Usage: bench_timer RUNS COMMAND_A... -- COMMAND_B...
 * A command's output goes to /dev/null; a command that fails ends the timing
 * with exit code 2. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* Runs argv to its end; returns its wall time in microseconds, or -1 when it
 * could not run or failed. */
static double run_once(char** argv, long* peak_kib) {
  double start = now_us();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  double elapsed = now_us() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  if (usage.ru_maxrss > *peak_kib) *peak_kib = usage.ru_maxrss;
  return elapsed;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* times, int n) {
  qsort(times, (size_t)n, sizeof *times, by_value);
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: bench_timer RUNS COMMAND_A... -- COMMAND_B...\n");
    return 1;
  }
  int runs = atoi(argv[1]);
  if (runs < 1) runs = 1;
  char** a = argv + 2;
  char** b = NULL;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      b = argv + i + 1;
      break;
    }
  }
  if (b == NULL || b[0] == NULL || a[0] == NULL) {
    fprintf(stderr, "bench_timer: two commands separated by -- are needed\n");
    return 1;
  }
  double* ta = calloc((size_t)runs, sizeof *ta);
  double* tb = calloc((size_t)runs, sizeof *tb);
  if (ta == NULL || tb == NULL) return 1;
  long peak_a = 0, peak_b = 0;
  /* One untimed run of each fills the page cache. */
  if (run_once(a, &peak_a) < 0 || run_once(b, &peak_b) < 0) return 2;
  for (int i = 0; i < runs; ++i) {
    ta[i] = run_once(a, &peak_a);
    tb[i] = run_once(b, &peak_b);
    if (ta[i] < 0 || tb[i] < 0) return 2;
  }
  printf("%.0f %.0f %ld\n", median(ta, runs), median(tb, runs), peak_a);
  return 0;
}
