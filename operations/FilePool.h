#pragma once
// A few threads that cipher or decode the files of a folder walk at the same time, while
// everything the user sees stays exactly as when the files are handled one at a time.
//
// The walk stays on the calling thread, which alone talks to the window: it decides for every
// file whether it is handled, creates its staged output in walk order, and
// makes the file's per-chunk calls (progress, letting events through, the interrupt-key poll) in
// order. A worker only reads the source, transforms it and writes the staged output, and stops
// before the full chunk where the poll said stop. Outputs get their final names in walk order.
// A file that fails is tried once more alone, after every later file's output has been removed,
// so a failure that only came from working beside other files (a full device) ends as it would
// one file at a time; a failure that stays is the operation's error, and no later file's output
// is left.

#include "engine/CipherStream.h"
#include "engine/OwnedThread.h"
#include "operations/FileStreams.h"
#include "operations/Progress.h"
#include "platform/posix/FileSystem.h"
#include "platform/posix/StagedOutput.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::ops {

using engine::fullChunkCount;

// One file's work: its source, open, and the staged output created for it.
class FileJob {
public:
    FileJob(std::unique_ptr<platform::InputFile> source, std::unique_ptr<platform::StagedOutputFile> output)
        : m_source(std::move(source)), m_output(std::move(output))
    {
    }
    virtual ~FileJob() = default;
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;

    // Writes the whole output (the head, then the data loop with `observer`) and tells how the
    // reading ended. `again`: a second try, the source is wherever the first left it. May run
    // on a worker: touches nothing but the two files and data nobody changes meanwhile.
    virtual engine::StreamEnd write(platform::InputFile& source, platform::OutputFile& out,
                                    engine::ChunkObserver& observer, bool again) = 0;
    // A new staged output, for a second try. Calling thread only.
    virtual std::unique_ptr<platform::StagedOutputFile> remakeOutput() = 0;
    // What becomes of the output when the loop was interrupted: named (the partial output the
    // message tells of) or removed.
    virtual PartialOutput partialOutput() const { return PartialOutput::Named; }

    // write() into the current output, telling it whether this is a second try.
    engine::StreamEnd writeAll(engine::ChunkObserver& observer);

    const std::string& sourcePath() const { return m_source->path(); }
    std::unique_ptr<platform::StagedOutputFile>& output() { return m_output; }

private:
    std::unique_ptr<platform::InputFile> m_source;
    std::unique_ptr<platform::StagedOutputFile> m_output;
    bool m_started = false;
};

class FilePool {
public:
    // The calling thread makes the host calls of at most this many full chunks before the
    // worker has written them, so a long file is polled and shown about when it is worked on.
    static constexpr std::int32_t ChunksAhead = 16;
    // What a file in flight may hold in buffers, in chunks: about a megabyte to read and one to
    // write for a long file, its own size for a short one. The files in flight hold at most two
    // long files' worth per worker, so memory stays flat while a tree of small files keeps many
    // of them in flight and the walk and the workers seldom wait for each other.
    static constexpr std::int32_t LongFileWeight = 86;
    // Files in flight per worker at most, whatever their size: each holds two descriptors.
    static constexpr std::size_t FilesPerWorker = 32;
    // Files of at least this many full chunks are long: any worker takes them, as their transform
    // costs about what their system calls do (measured: about 0.8 ns a byte at strength 5 beside
    // some 40 us of opening, creating and naming a file). Shorter ones go to the first worker.
    static constexpr std::int32_t LongFileChunks = 4;
    // An idle worker is woken once this many files wait for it (or the walk itself waits): a
    // wake-up per file would cost about what a small file's own work does.
    static constexpr std::size_t WakeBatch = 4;

    // `workers` threads; with 1 or 0 every file is worked on by the calling thread itself as it
    // is handed over, exactly as one file at a time.
    explicit FilePool(std::size_t workers);
    // Stops the workers (a file waiting for its next chunk to be decided stops there, any other
    // is finished) and waits for them; the outputs not yet named are removed. No thread
    // outlives the pool.
    ~FilePool();
    FilePool(const FilePool&) = delete;
    FilePool& operator=(const FilePool&) = delete;

    // Hands over a file with `fullChunks` full chunks and makes its chunk calls through
    // `progress` in order; waits while the pool holds its most files. True: the poll said stop
    // before one of the file's chunks (its output keeps what came before, under its name).
    // Throws the error of an earlier file that failed also when tried alone.
    bool run(std::unique_ptr<FileJob> job, ChunkProgress& progress, std::int32_t fullChunks);

    // Waits until every file handed over has its final name (or is gone after a failure).
    // Throws the error of the first file in walk order that failed also when tried alone.
    void drain();

    std::size_t workers() const { return m_threads.size(); }

private:
    struct Slot;
    class Gate;

    // A worker's loop. The first worker takes every file in walk order; the others (helpers) only
    // long files (LongFileChunks), whose transform is worth a core of its own: on many short files
    // two workers mostly wait for each other in the system (the same output folder, the file
    // system's journal) and cost more processor time than they save.
    void work(bool first);
    void stop();
    bool running() const; // a worker is on a file; with the lock held
    // Gives the written files at the front their final names; with the lock held.
    void nameWritten(std::unique_lock<std::mutex>& lock);
    // After a failure: waits for the workers, removes every output not yet named, and tries
    // those files again one at a time on the calling thread; throws what fails again.
    void recover(std::unique_lock<std::mutex>& lock);
    // The whole file on the calling thread: written, then named, or removed on an error.
    static void runAlone(FileJob& job, engine::ChunkObserver& observer);
    // The calling thread waits until `ready` holds; the workers wake it only then, so it is not
    // woken for every chunk and file that does not concern it. With the lock held.
    void waitFor(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);
    void tellCaller();

    std::mutex m_mutex;
    std::condition_variable m_jobReady;     // the first worker waits for a file to work on
    std::condition_variable m_longJobReady; // a helper waits for a long file to work on
    std::condition_variable m_changed;      // the calling thread waits for a file's progress or end
    const std::function<bool()>* m_callerWaitsFor = nullptr; // what it waits for
    std::size_t m_queued = 0;                                // files handed over and not started
    std::size_t m_queuedLong = 0;                            // long files among them
    bool m_firstIdle = false;                                // the first worker waits for a file
    std::size_t m_idleHelpers = 0;                           // helpers waiting for a long file
    std::deque<std::shared_ptr<Slot>> m_inFlight;            // walk order; the front is the next to name
    std::size_t m_fileLimit = 0;                             // most files in flight
    std::int64_t m_weightLimit = 0;                          // most weight in flight (LongFileWeight)
    std::int64_t m_weight = 0;                               // the weight of the files in flight
    bool m_naming = false;                                   // a thread is giving outputs their final names
    bool m_failed = false;         // a file failed: nothing more starts until the calling thread recovers
    bool m_stopping = false;       // the pool is going away
    engine::OwningThread m_caller; // the walk's thread: hands files over, makes their window calls
    std::vector<engine::OwnedThread> m_threads;
};

} // namespace orv::ops
