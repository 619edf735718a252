// Preloaded into norvel-cli by the lookup test: writes every host name the program asks to have looked
// up to the file named by $NORVEL_LOOKUP_LOG, one a line, and answers that the name is unknown, so
// that no query ever leaves the machine.
#define _GNU_SOURCE
#include <fcntl.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void Record(const char* name) {
    const char* logPath = getenv("NORVEL_LOOKUP_LOG");
    if (logPath == NULL) {
        return;
    }
    const int log = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
        dprintf(log, "%s\n", name != NULL ? name : "");
        close(log);
    }
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    (void)service;
    (void)hints;
    (void)res;
    Record(node);
    return EAI_NONAME;
}

struct hostent* gethostbyname(const char* name) {
    Record(name);
    h_errno = HOST_NOT_FOUND;
    return NULL;
}
