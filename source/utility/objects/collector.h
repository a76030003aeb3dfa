// The query pipeline: a walk over many things (a physics query, the units
// of some slots, the GUI namespace's descendants) hands its results one by
// one to a chain of stages on its stack, each passing on what it keeps.
// collect takes each item in the walk's order; finish ends the stream.
#pragma once

#include <span>
#include <vector>

namespace kvr {

template <class T>
class Collector {
public:
    virtual ~Collector() = default;
    // The end of the stream; the flag is passed down the chain unchanged.
    virtual void finish(bool /*flag*/) {}
    virtual void collect(T item) = 0;
    // Several items in order, for walks that hand over runs: one virtual
    // call a run; a stage that keeps them one by one need not override it.
    virtual void collect_run(std::span<const T> items) {
        for (const T& item : items) collect(item);
    }
};

// Marks a stage that produces items of type T.
template <class T>
class Generator {};

// A middle stage: takes A, hands B to the next stage (not owned).
template <class A, class B>
class Filter : public Collector<A>, public Generator<B> {
public:
    explicit Filter(Collector<B>& next) : next_(next) {}
    void finish(bool flag) override { next_.finish(flag); }

protected:
    Collector<B>& next_;
};

// Appends every item to a vector.
template <class T>
class VectorCollector final : public Collector<T> {
public:
    explicit VectorCollector(std::vector<T>& out) : out_(out) {}
    void collect(T item) override { out_.push_back(item); }
    void collect_run(std::span<const T> items) override { out_.insert(out_.end(), items.begin(), items.end()); }

private:
    std::vector<T>& out_;
};

}  // namespace kvr
