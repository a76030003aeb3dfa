#include "utility/objects/singleton.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

int made = 0;

class Service : public AutoCreatedSingleton<Service, EmptySingeltonTagStruct> {
public:
    int value = 42;

private:
    friend class AutoCreatedSingleton<Service, EmptySingeltonTagStruct>;
    Service() { ++made; }
};

class Application : public Singleton<Application, EmptySingeltonTagStruct> {};

TEST(AutoCreatedSingleton, IsMadeOnceOnFirstUse) {
    EXPECT_LE(made, 1);  // 0 unless an earlier repetition of the test made it
    Service& first = Service::instance();
    EXPECT_EQ(&Service::instance(), &first);
    EXPECT_EQ(first.value, 42);
    EXPECT_EQ(made, 1);
}

TEST(Singleton, RegistersWhileItLives) {
    EXPECT_EQ(Application::instance(), nullptr);
    {
        Application application;
        EXPECT_EQ(Application::instance(), &application);
    }
    EXPECT_EQ(Application::instance(), nullptr);
}

TEST(SingletonDeathTest, SecondInstanceEndsTheProcess) {
    Application first;
    EXPECT_DEATH(Application second, "second instance");
}

}  // namespace
}  // namespace kvr
