#include "image/pixels/RowBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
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

// One drawing's bands, taken one after the other by whichever thread is free.
struct Job {
    std::int64_t rows = 0;
    std::int64_t bands = 0;
    const std::function<void(unsigned, std::int64_t, std::int64_t)>* work = nullptr;
    std::atomic<std::int64_t> next{0};

    void drain(unsigned slot) {
        for (;;) {
            const std::int64_t b = next.fetch_add(1, std::memory_order_relaxed);
            if (b >= bands)
                return;
            (*work)(slot, rows * b / bands, rows * (b + 1) / bands);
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

    ~KeptThreads() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Works the job with up to `helpers` kept threads beside the calling one; false, having done
    // nothing, when the threads are in use.
    bool run(unsigned helpers, Job& job) {
        std::unique_lock drawing(drawing_, std::try_to_lock);
        if (!drawing.owns_lock())
            return false;
        while (threads_.size() < helpers) {
            try {
                threads_.emplace_back([this] { loop(); });
            } catch (const std::system_error&) {
                break; // the threads there are will do
            }
        }
        helpers = std::min<unsigned>(helpers, static_cast<unsigned>(threads_.size()));
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            openSlots_ = helpers;
            nextSlot_ = 1;
            ++generation_;
        }
        for (unsigned i = 0; i < helpers; ++i)
            wake_.notify_one();
        job.drain(0);
        std::unique_lock lock(mutex_);
        openSlots_ = 0; // a thread that wakes only now has nothing left to join
        finished_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
        return true;
    }

  private:
    KeptThreads() = default;

    void loop() {
        std::unique_lock lock(mutex_);
        std::uint64_t joined = generation_;
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (openSlots_ > 0 && generation_ != joined); });
            if (stop_)
                return;
            joined = generation_;
            --openSlots_;
            const unsigned slot = nextSlot_++;
            ++busy_;
            Job* job = job_;
            lock.unlock();
            job->drain(slot);
            lock.lock();
            if (--busy_ == 0)
                finished_.notify_one();
        }
    }

    std::mutex drawing_; // held by the drawing that uses the threads
    std::mutex mutex_;   // guards what follows
    std::condition_variable wake_, finished_;
    std::vector<std::thread> threads_;
    Job* job_ = nullptr;
    std::uint64_t generation_ = 0; // counts the drawings; a thread joins each at most once
    unsigned openSlots_ = 0;       // threads the present drawing still takes
    unsigned nextSlot_ = 1;
    unsigned busy_ = 0; // threads working on the present drawing
    bool stop_ = false;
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
