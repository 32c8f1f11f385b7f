/*
 * Tests the COM object base, its class factory and the module lock count together. Two small
 * classes serve as subjects: one with two interfaces, and one whose constructor throws. The tests
 * watch a destruction counter and the change in Module::lockCount() to see when objects really go
 * away.
 */
#include "automation/ErrorInfo.h"
#include "com/ClassFactory.h"
#include "com/ComObject.h"

#include <gtest/gtest.h>

using namespace zel;

namespace {

class ICounter : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{6C1A0D33-0A51-4B8E-9E55-0D2F9B6C1A01}");
    // A second id under which the same interface must still be found.
    static constexpr Guid earlierIids[] = {Guid::parse("{6C1A0D33-0A51-4B8E-9E55-0D2F9B6C1A00}")};
    using Base = IUnknown;
    virtual int next() = 0;
};

class INamed : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{6C1A0D33-0A51-4B8E-9E55-0D2F9B6C1A02}");
    using Base = IUnknown;
    virtual const char* name() = 0;
};

// Shared by the tests, so each one that reads it sets it to zero first.
int destroyed = 0;

class Counter : public ComObject<Counter, ICounter, INamed> {
public:
    ~Counter() override { ++destroyed; }
    int next() override { return ++n_; }
    const char* name() override { return "counter"; }

private:
    int n_ = 0;
};

class Failing : public ComObject<Failing, ICounter> {
public:
    Failing() { throw std::runtime_error("cannot start"); }
    int next() override { return 0; }
};

// Queries for `id` and wraps the result without adding a reference, since QueryInterface has
// already added one. `I` must be the interface that `id` stands for, because the pointer is cast
// unchecked.
template <typename I>
ComPtr<I> query(IUnknown* obj, const Guid& id, HRESULT* result = nullptr)
{
    // A non-null start value, so the check below can tell a cleared output from one left
    // untouched.
    void* out = reinterpret_cast<void*>(1);
    HRESULT hr = obj->QueryInterface(id, &out);
    if (result)
        *result = hr;
    if (failed(hr)) {
        EXPECT_EQ(out, nullptr) << "a failed query must clear its output";
        return {};
    }
    return ComPtr<I>::adopt(static_cast<I*>(out));
}

}  // namespace

TEST(ComObjectTest, AnswersToEachInterfaceItsEarlierIdentityAndOneIdentity)
{
    destroyed = 0;
    // The count is process-wide, so the test compares with its value at the start and not with
    // zero.
    const long before = Module::lockCount();
    {
        ComPtr<Counter> c = Counter::create();
        EXPECT_EQ(Module::lockCount(), before + 1);

        auto counter = query<ICounter>(c->identity(), ICounter::iid);
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->next(), 1);
        // The earlier identity gives the current interface.
        auto old = query<ICounter>(c->identity(), ICounter::earlierIids[0]);
        ASSERT_TRUE(old);
        EXPECT_EQ(old.get(), counter.get());
        // The second call gives 2 because both pointers reach the same object and its one counter.
        EXPECT_EQ(old->next(), 2);

        auto named = query<INamed>(counter.get(), INamed::iid);
        ASSERT_TRUE(named);
        EXPECT_STREQ(named->name(), "counter");

        // IUnknown is the same pointer whichever interface is asked.
        auto u1 = query<IUnknown>(counter.get(), IUnknown::iid);
        auto u2 = query<IUnknown>(named.get(), IUnknown::iid);
        EXPECT_EQ(u1.get(), u2.get());

        HRESULT hr = S_OK;
        EXPECT_FALSE(query<IUnknown>(named.get(), IClassFactory::iid, &hr));
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(c->identity()->QueryInterface(ICounter::iid, nullptr), E_POINTER);
        EXPECT_EQ(destroyed, 0);
    }
    // Leaving the block released all the smart pointers, and the object went exactly once.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Module::lockCount(), before);
}

TEST(ComObjectTest, ReferenceCountStartsWithTheCreator)
{
    destroyed = 0;
    Counter* raw = new Counter;  // one reference, the creator's
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // The last release destroys the object, so `raw` must not be used after this line.
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectTest, ClassFactoryCreatesRefusesAggregationAndLocksTheModule)
{
    destroyed = 0;
    const long before = Module::lockCount();
    ComPtr<IClassFactory> factory;
    {
        void* out = nullptr;
        ASSERT_EQ(ClassFactory<Counter>::get(IClassFactory::iid, &out), S_OK);
        factory = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory*>(out));
    }
    EXPECT_EQ(Module::lockCount(), before + 1);  // the factory itself

    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, INamed::iid, &out), S_OK);
    auto named = ComPtr<INamed>::adopt(static_cast<INamed*>(out));
    EXPECT_STREQ(named->name(), "counter");

    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(named.get(), ICounter::iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // An interface the class lacks: the new object is released at once.
    EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::iid, &out), E_NOINTERFACE);
    // This one is the object of the refused query just above: `named` is still alive, and the
    // refused aggregation added none.
    EXPECT_EQ(destroyed, 1);

    EXPECT_EQ(factory->LockServer(true), S_OK);
    named.reset();
    factory.reset();
    // The object and the factory have both given up their counts, so the one left comes from
    // LockServer(true).
    EXPECT_EQ(Module::lockCount(), before + 1);  // the server lock holds
    EXPECT_EQ(factory.get(), nullptr);
    // The factory that took the lock is gone, so the test gives it back directly to leave the
    // count as it found it.
    Module::unlock();
    EXPECT_EQ(Module::lockCount(), before);
}

TEST(ComObjectTest, ConstructorFailureIsAnErrorNotACrash)
{
    void* out = nullptr;
    // Getting the factory succeeds, since the throwing constructor runs only in CreateInstance.
    ASSERT_EQ(ClassFactory<Failing>::get(IClassFactory::iid, &out), S_OK);
    auto factory = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory*>(out));
    out = reinterpret_cast<void*>(1);
    ClearErrorInfo();
    EXPECT_EQ(factory->CreateInstance(nullptr, ICounter::iid, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    // The constructor's own words are left for the creator.
    const std::optional<ErrorRecord> cause = TakeErrorInfo();
    ASSERT_TRUE(cause.has_value());
    // A plain C++ exception arrives as error 440 with its what() text as the description, while
    // the status is only E_FAIL.
    EXPECT_EQ(cause->number(), 440);
    EXPECT_EQ(cause->description(), "cannot start");
}
