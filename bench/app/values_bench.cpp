// Cost of the item value text, which the item list asks for on every refresh of every
// visible row and the web service for every item it reads.
#include <benchmark/benchmark.h>

#include "app/values.h"
#include "platform/com/safearray.h"

namespace torvik::app {
namespace {

constexpr long kArrayElements = 1000;

void BM_ScalarValueText(benchmark::State& state) {
    const com::Variant value(123.456);
    for (auto _ : state)
        benchmark::DoNotOptimize(ItemValueText(value, L"Bench.Tag", true));
}
BENCHMARK(BM_ScalarValueText);

// Element values as a source server might deliver them: counts and measurements.
com::Variant SampleArray(com::VARTYPE elementType) {
    com::SAFEARRAY* array = com::SafeArrayCreateVector(elementType, 0, kArrayElements);
    for (long i = 0; i < kArrayElements; ++i) {
        if (elementType == com::VT_R8)
            static_cast<double*>(array->pvData)[i] = 20.0 + i * 0.125;
        else
            static_cast<com::LONG*>(array->pvData)[i] = i * 37;
    }
    return com::Variant::FromArray(array);
}

void BM_ArrayValueText(benchmark::State& state) {
    const com::Variant value = SampleArray(static_cast<com::VARTYPE>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ItemValueText(value, L"Bench.Tag", true));
    state.SetItemsProcessed(state.iterations() * kArrayElements);
}
BENCHMARK(BM_ArrayValueText)->Arg(com::VT_I4)->Arg(com::VT_R8)->ArgName("vt");

void BM_ArrayFromText(benchmark::State& state) {
    com::SAFEARRAY* array = com::SafeArrayCreateVector(com::VT_I4, 0, 64);
    const com::Variant templ = com::Variant::FromArray(array);
    const std::wstring text = L"[ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 ]";
    for (auto _ : state)
        benchmark::DoNotOptimize(ArrayFromText(text, templ));
}
BENCHMARK(BM_ArrayFromText);

}  // namespace
}  // namespace torvik::app
