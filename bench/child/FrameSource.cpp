// The engine side of the engine client benchmark: answers each request line on standard input
// with prepared frames on standard output.
//   "handshake"           a capable handshake result
//   "bench.result"        one result frame of about 1 MiB
//   "bench.events"        PARVEL_BENCH_EVENTS event frames of 200 bytes, then a small result
//   "bench.unterminated"  9 MiB without a line feed, then waits for the end of input

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void writeAll(const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written <= 0)
            std::exit(0);
        data += written;
        size -= size_t(written);
    }
}

void writeAll(const std::string &text)
{
    writeAll(text.data(), text.size());
}

std::string member(const std::string &line, const char *key)
{
    const std::string marker = std::string("\"") + key + "\":\"";
    const size_t start = line.find(marker);
    if (start == std::string::npos)
        return {};
    const size_t from = start + marker.size();
    return line.substr(from, line.find('"', from) - from);
}

// A result of prediction records, as an evaluation would return them: about 1 MiB.
std::string largeResult()
{
    std::string body
        = "{\"path\":\"/projects/demo/.quorvane/predictions/candidate.jsonl\",\"records\":[";
    const std::string prompt(120, 'p');
    const std::string answer(260, 'a');
    for (int index = 0; body.size() < 1024 * 1024 - 600; ++index) {
        if (index > 0)
            body += ',';
        body += "{\"index\":" + std::to_string(index) + ",\"prompt\":\"" + prompt
            + "\",\"answer\":\"" + answer + "\",\"reference\":\"" + answer.substr(0, 80)
            + "\",\"score\":0." + std::to_string(index % 97) + ",\"exact\":false}";
    }
    body += "]}";
    return body;
}

} // namespace

int main()
{
    const std::string result = largeResult();
    const long events = std::getenv("PARVEL_BENCH_EVENTS")
        ? std::atol(std::getenv("PARVEL_BENCH_EVENTS"))
        : 100000;
    std::string pending;
    char chunk[65536];
    while (true) {
        const size_t feed = pending.find('\n');
        if (feed == std::string::npos) {
            const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (count <= 0)
                return 0;
            pending.append(chunk, size_t(count));
            continue;
        }
        const std::string line = pending.substr(0, feed);
        pending.erase(0, feed + 1);
        const std::string id = member(line, "id");
        const std::string operation = member(line, "operation");
        const std::string head = "{\"protocol\":1,\"id\":\"" + id + "\",\"type\":";
        if (operation == "handshake") {
            writeAll(head
                + "\"result\",\"result\":{\"model_identity_versions\":[1],\"text_policy_versions\":"
                  "[2]}}\n");
        } else if (operation == "bench.result") {
            writeAll(head + "\"result\",\"result\":");
            writeAll(result);
            writeAll("}\n");
        } else if (operation == "bench.events") {
            // 200 bytes per frame, line feed included.
            std::string frame = head
                + "\"event\",\"event\":\"training.metrics\",\"data\":{\"iteration\":1,\"loss\":0."
                  "25,\"note\":\"";
            frame += std::string(200 - frame.size() - 4, 'n') + "\"}}\n";
            std::string batch;
            for (long i = 0; i < events; ++i) {
                batch += frame;
                if (batch.size() > 60000) {
                    writeAll(batch);
                    batch.clear();
                }
            }
            writeAll(batch);
            writeAll(head + "\"result\",\"result\":{}}\n");
        } else if (operation == "bench.unterminated") {
            writeAll(head + "\"result\",\"result\":\"");
            const std::string filler(65536, 'x');
            for (size_t sent = 0; sent < 9u * 1024 * 1024; sent += filler.size())
                writeAll(filler);
        } else {
            writeAll(head + "\"result\",\"result\":{}}\n");
        }
    }
}
