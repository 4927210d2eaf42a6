#include "image/pixels/RowBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace image {

namespace {

std::atomic<unsigned> threadLimit{0};

constexpr unsigned MostThreads = 8;

// The processors this process may run on.
unsigned processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// The processors of the machine that no other thread wants at this moment: the fourth field of
// /proc/loadavg counts the threads running or ready to run now, this one included. Where it cannot
// be read, every processor counts as free.
unsigned freeProcessors(unsigned ours) {
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ours;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return ours;
    text[n] = '\0';
    double a = 0, b = 0, c = 0;
    long running = 0;
    if (std::sscanf(text, "%lf %lf %lf %ld/", &a, &b, &c, &running) != 4 || running < 1)
        return ours;
    static const long online = std::max(get_nprocs(), 1);
    const long free = std::min<long>(ours, online - (running - 1));
    return static_cast<unsigned>(std::max(free, 1L));
}

// Set while this thread works bands of a drawing: a drawing made from within a band works alone.
thread_local bool insideBand = false;

// One drawing's bands, taken one after the other by whichever thread is free.
struct Job {
    std::int64_t rows = 0;
    std::int64_t bands = 0;
    const std::function<void(unsigned, std::int64_t, std::int64_t)>* work = nullptr;
    std::atomic<std::int64_t> next{0};

    void drain(unsigned slot) {
        const bool outer = insideBand;
        insideBand = true;
        for (;;) {
            const std::int64_t b = next.fetch_add(1, std::memory_order_relaxed);
            if (b >= bands)
                break;
            (*work)(slot, rows * b / bands, rows * (b + 1) / bands);
        }
        insideBand = outer;
    }
};

// The threads kept for the drawings and what they share. A child process made by fork has none of
// its parent's threads: it leaves this state, which they may have held, alone for good and starts
// afresh.
struct Crew {
    std::mutex mutex; // guards what follows
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    Job* job = nullptr;
    std::uint64_t generation = 0; // counts the drawings; a thread joins each at most once
    unsigned openSlots = 0;       // threads the present drawing still takes
    unsigned nextSlot = 1;
    unsigned busy = 0; // threads working on the present drawing
    bool stop = false;
    Crew* forgotten = nullptr; // in a child of fork: the parent's crew, kept as it was

    // A kept thread, which has seen the drawings up to `joined`.
    void loop(std::uint64_t joined) {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stop || (openSlots > 0 && generation != joined); });
            if (stop)
                return;
            joined = generation;
            --openSlots;
            const unsigned slot = nextSlot++;
            ++busy;
            Job* present = job;
            lock.unlock();
            present->drain(slot);
            lock.lock();
            if (--busy == 0)
                finished.notify_one();
        }
    }
};

// The threads kept for the drawings: started when a drawing first wants them, then waiting for the
// next drawing. One drawing uses them at a time; a drawing that finds them in use (another thread
// drawing, or a drawing made from within a band) works alone.
class KeptThreads {
  public:
    static KeptThreads& instance() {
        static KeptThreads kept;
        return kept;
    }

    KeptThreads(const KeptThreads&) = delete;
    KeptThreads& operator=(const KeptThreads&) = delete;

    // Ends the threads. The crews themselves stay to the end of the process, a forgotten one too.
    ~KeptThreads() {
        Crew* crew = crew_.load();
        {
            std::lock_guard lock(crew->mutex);
            crew->stop = true;
        }
        crew->wake.notify_all();
        for (std::thread& t : crew->threads)
            t.join();
    }

    // Works the job with up to `helpers` kept threads beside the calling one; false, having done
    // nothing, when the threads are in use.
    bool run(unsigned helpers, Job& job) {
        if (insideBand || inUse_.exchange(true, std::memory_order_acquire))
            return false;
        Crew& crew = *crew_.load();
        // Only the drawing that uses the threads changes the generation, so it reads it unguarded.
        const std::uint64_t seen = crew.generation;
        while (crew.threads.size() < helpers) {
            try {
                // A new thread joins the drawing after `seen`, however late it starts: this one.
                crew.threads.emplace_back([&crew, seen] { crew.loop(seen); });
            } catch (const std::system_error&) {
                break; // the threads there are will do
            }
        }
        helpers = std::min<unsigned>(helpers, static_cast<unsigned>(crew.threads.size()));
        {
            std::lock_guard lock(crew.mutex);
            crew.job = &job;
            crew.openSlots = helpers;
            crew.nextSlot = 1;
            crew.generation = seen + 1;
        }
        for (unsigned i = 0; i < helpers; ++i)
            crew.wake.notify_one();
        job.drain(0);
        {
            std::unique_lock lock(crew.mutex);
            crew.openSlots = 0; // a thread that wakes only now has nothing left to join
            crew.finished.wait(lock, [&crew] { return crew.busy == 0; });
            crew.job = nullptr;
        }
        inUse_.store(false, std::memory_order_release);
        return true;
    }

  private:
    KeptThreads() { pthread_atfork(nullptr, nullptr, &KeptThreads::forgetInChild); }

    // In a child of fork: the parent's threads are not there, and their locks and waits may be in
    // any state. Their crew is never touched again (not joined, not freed); the child's drawings
    // start threads of their own.
    static void forgetInChild() {
        KeptThreads& kept = instance();
        Crew* fresh = new Crew;
        fresh->forgotten = kept.crew_.load();
        kept.crew_.store(fresh);
        kept.inUse_.store(false);
    }

    std::atomic<Crew*> crew_{new Crew};
    std::atomic<bool> inUse_{false}; // held by the drawing that uses the threads
};

} // namespace

void setScalingThreadLimit(unsigned most) {
    threadLimit.store(most);
}

unsigned bandThreads(std::int64_t pixels, std::int64_t pixelsPerBand) {
    if (pixels < 2 * pixelsPerBand)
        return 1;
    const unsigned wanted =
        static_cast<unsigned>(std::min<std::int64_t>(MostThreads, pixels / pixelsPerBand));
    const unsigned ours = std::min(processorCount(), MostThreads);
    const unsigned limit = threadLimit.load(std::memory_order_relaxed);
    const unsigned most = limit != 0 ? std::min(ours, limit) : freeProcessors(ours);
    return std::min(wanted, most);
}

void workInSlots(std::int64_t rows, unsigned threads,
                 const std::function<void(unsigned slot, std::int64_t firstRow, std::int64_t endRow)>& work) {
    if (rows < 1)
        return;
    threads = static_cast<unsigned>(std::min<std::int64_t>(std::max(threads, 1u), rows));
    if (threads == 1) {
        work(0, 0, rows);
        return;
    }
    // A few bands per thread, so that the threads that are free take over the bands of one that
    // other work holds up.
    Job job;
    job.rows = rows;
    job.bands = std::min<std::int64_t>(rows, std::int64_t{4} * threads);
    job.work = &work;
    if (!KeptThreads::instance().run(threads - 1, job))
        job.drain(0);
}

void workInBands(std::int64_t rows, std::int64_t pixelsPerRow,
                 const std::function<void(std::int64_t firstRow, std::int64_t endRow)>& work,
                 std::int64_t pixelsPerBand) {
    if (rows < 1)
        return;
    workInSlots(rows, bandThreads(rows * pixelsPerRow, pixelsPerBand),
                [&work](unsigned, std::int64_t first, std::int64_t end) { work(first, end); });
}

} // namespace image
