// Sets a value in a new file, reads it back in a second object and prints it.
#include <cstdio>
#include <halvet/halvet.hpp>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    Halvet writer;
    writer.Path(argv[1]);
    if (!writer.SetValue("app", "greeting", "hello") || !writer.Save()) {
        return 1;
    }
    Halvet reader;
    reader.Path(argv[1]);
    if (!reader.Read()) {
        return 1;
    }
    std::puts(reader.GetValue("app", "greeting").c_str());
    return 0;
}
