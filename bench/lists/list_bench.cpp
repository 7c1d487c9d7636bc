// Node lists of 10^4, 10^5 and 10^6 nodes: building them with appendNode,
// looking every node up with findNode, finding a compound description, and
// releasing them; before the timings, the bytes a node costs in a list.
//
// The names have the shape of a scanned file: groups below the root, each
// with an attribute and 49 datasets, each dataset with an attribute.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nodes/nodes.h"

namespace {

struct Entry {
  NodeKind kind;
  std::string name;
};

constexpr int kDatasetsPerGroup = 49;

// count entries, parents before their children.
std::vector<Entry> fileShapedEntries(int count) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  char name[QV_NAME_LENGTH];
  for (int group = 0; static_cast<int>(entries.size()) < count; ++group) {
    std::snprintf(name, sizeof name, "/group%06d", group);
    std::string groupName = name;
    entries.push_back({GROUP_NODE, groupName});
    entries.push_back({ATTRIBUTE_NODE, groupName + "/index"});
    for (int d = 0; d < kDatasetsPerGroup; ++d) {
      std::snprintf(name, sizeof name, "%s/data%03d", groupName.c_str(), d);
      entries.push_back({DATASET_NODE, name});
      entries.push_back({ATTRIBUTE_NODE, std::string(name) + "/scale"});
    }
  }
  entries.resize(static_cast<std::size_t>(count));
  return entries;
}

const std::vector<Entry>& entriesFor(int count) {
  static std::vector<Entry> cached[3];
  std::vector<Entry>& entries = cached[count >= 1000000 ? 2 : count >= 100000 ? 1 : 0];
  if (static_cast<int>(entries.size()) != count) entries = fileShapedEntries(count);
  return entries;
}

QV_Node* createOfKind(NodeKind kind, const char* name) {
  switch (kind) {
    case GROUP_NODE:
      return createGroupNode(name);
    case DATASET_NODE:
      return createDatasetNode(name);
    case DATATYPE_NODE:
      return createDatatypeNode(name);
    default:
      return createAttributeNode(name);
  }
}

QV_NodeList* buildList(const std::vector<Entry>& entries) {
  QV_NodeList* list = createNodeList();
  for (const Entry& e : entries) {
    QV_Node* node = createOfKind(e.kind, e.name.c_str());
    if (appendNode(list, node) != 1) {
      std::fprintf(stderr, "appendNode refused %s\n", e.name.c_str());
      std::abort();
    }
  }
  return list;
}

void BM_BuildList(benchmark::State& state) {
  const std::vector<Entry>& entries = entriesFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QV_NodeList* list = buildList(entries);
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    destroyNodeList(list);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindEveryNode(benchmark::State& state) {
  const std::vector<Entry>& entries = entriesFor(static_cast<int>(state.range(0)));
  QV_NodeList* list = buildList(entries);
  for (auto _ : state) {
    for (const Entry& e : entries) benchmark::DoNotOptimize(findNode(list, e.name.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  destroyNodeList(list);
}

// Ten committed compound types at the end of the list, each with a
// description; the look-up asks for the last one.
void BM_FindCompoundDescription(benchmark::State& state) {
  const std::vector<Entry>& entries = entriesFor(static_cast<int>(state.range(0)));
  QV_NodeList* list = buildList(entries);
  for (unsigned long t = 0; t < 10; ++t) {
    std::string name = "/type" + std::to_string(t);
    QV_Node* node = createDatatypeNode(name.c_str());
    appendNode(list, node);
    node->compoundDescription = createCompoundTypeDescription();
    node->compoundDescription->objno[0] = 1000 + t;
  }
  for (auto _ : state) benchmark::DoNotOptimize(findCompoundDescription(list, 1009, 0));
  destroyNodeList(list);
}

void BM_ReleaseList(benchmark::State& state) {
  const std::vector<Entry>& entries = entriesFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    QV_NodeList* list = buildList(entries);
    state.ResumeTiming();
    destroyNodeList(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_BuildList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindEveryNode)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCompoundDescription)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_ReleaseList)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

std::size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap bytes a node costs in a list of a million: the node records, the
// node array and the list's index, measured around building the list.
void reportBytesPerNode() {
  const int count = 1000000;
  const std::vector<Entry>& entries = entriesFor(count);
  std::size_t before = heapInUse();
  QV_NodeList* list = buildList(entries);
  std::size_t after = heapInUse();
  std::size_t records = 0;
  // glibc keeps one size_t of bookkeeping before every block.
  for (int i = 0; i < list->nodeCount; ++i) {
    records += malloc_usable_size(list->nodes[i]) + sizeof(std::size_t);
  }
  double perNode = static_cast<double>(after - before) / count;
  double perRecord = static_cast<double>(records) / count;
  std::printf("bytes per node, %d nodes: %.1f (node record %.1f for sizeof(QV_Node) %zu, "
              "node array and index %.1f)\n",
              count, perNode, perRecord, sizeof(QV_Node), perNode - perRecord);
  destroyNodeList(list);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  reportBytesPerNode();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
