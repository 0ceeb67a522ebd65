#include "support/memory_desktop.h"

#include "util/files.h"

#include <chrono>
#include <thread>

struct MemoryDesktop::Node : AXElement {
    Json attributes = Json::object();
    std::vector<std::shared_ptr<Node>> children;
    std::vector<std::shared_ptr<Node>> windows;
    std::string id;
    int32_t pid = 0;
    std::weak_ptr<Node> root;
};

namespace {

using Node = MemoryDesktop::Node;

std::shared_ptr<Node> buildNode(const Json& description, int32_t pid) {
    auto node = std::make_shared<Node>();
    node->pid = pid;
    node->id = description.value("id", "");
    for (const auto& [key, value] : description.items()) {
        if (key == "AXChildren") {
            for (const auto& child : value)
                node->children.push_back(buildNode(child, pid));
        } else if (key == "AXWindows") {
            for (const auto& window : value)
                node->windows.push_back(buildNode(window, pid));
        } else {
            node->attributes[key] = value;
        }
    }
    return node;
}

void setRoot(const std::shared_ptr<Node>& node, const std::shared_ptr<Node>& root) {
    node->root = root;
    for (auto& child : node->children)
        setRoot(child, root);
    for (auto& window : node->windows)
        setRoot(window, root);
}

std::shared_ptr<Node> findById(const std::shared_ptr<Node>& node, const std::string& id) {
    if (!node)
        return nullptr;
    if (node->id == id)
        return node;
    for (auto& window : node->windows)
        if (auto found = findById(window, id))
            return found;
    for (auto& child : node->children)
        if (auto found = findById(child, id))
            return found;
    return nullptr;
}

bool listHas(const Json& list, const std::string& name) {
    if (!list.is_array())
        return false;
    for (const auto& entry : list)
        if (entry.is_string() && entry.get<std::string>() == name)
            return true;
    return false;
}

std::vector<AXRef> asRefs(const std::vector<std::shared_ptr<Node>>& nodes) {
    return std::vector<AXRef>(nodes.begin(), nodes.end());
}

class MemoryObserver final : public AXObserver {
public:
    explicit MemoryObserver(std::shared_ptr<MemoryDesktop::ObserverRecord> record) : record_(std::move(record)) {}
    ~MemoryObserver() override { record_->destroyed = true; }
    int addNotification(const AXRef& element, const std::string& notification) override {
        if (!element)
            return kAXErrorFailure;
        record_->registrations.emplace_back(MemoryDesktop::elementId(element), notification);
        return kAXErrorSuccess;
    }
    void addToRunLoop() override { record_->attached = true; }
    void removeFromRunLoop() override { record_->attached = false; }

private:
    std::shared_ptr<MemoryDesktop::ObserverRecord> record_;
};

} // namespace

MemoryDesktop MemoryDesktop::fromFile(const std::string& fixtureName) {
    auto text = readWholeFile(std::string(TOCKWISE_FIXTURES_DIR) + "/" + fixtureName);
    return MemoryDesktop(text ? Json::parse(*text) : Json::object());
}

void MemoryDesktop::load(const Json& d) {
    trusted_ = d.value("trusted", false);
    preflight_ = d.value("preflight", false);
    windowNumberFunction_ = d.value("window_number_function", false);
    imageFunction_ = d.value("image_function", true);
    if (d.contains("frontmost") && d["frontmost"].is_number())
        frontmost_ = d["frontmost"].get<int32_t>();
    for (const auto& app : d.value("apps", Json::array())) {
        RunningApplication running;
        running.pid = app.value("pid", 0);
        running.activationPolicy = app.value("policy", kActivationPolicyRegular);
        if (app.contains("name"))
            running.localizedName = app["name"].get<std::string>();
        if (app.contains("bundle_id"))
            running.bundleIdentifier = app["bundle_id"].get<std::string>();
        apps_.push_back(running);
        if (app.contains("element")) {
            auto root = buildNode(app["element"], running.pid);
            setRoot(root, root);
            appElements_[running.pid] = root;
        }
    }
    if (d.contains("windows")) {
        windows_.emplace();
        for (const auto& w : d["windows"]) {
            WindowListEntry entry;
            if (w.contains("layer")) entry.layer = w["layer"].get<int64_t>();
            if (w.contains("owner")) entry.ownerName = w["owner"].get<std::string>();
            if (w.contains("pid")) entry.ownerPid = w["pid"].get<int64_t>();
            if (w.contains("number")) entry.number = w["number"].get<int64_t>();
            if (w.contains("name")) entry.name = w["name"].get<std::string>();
            if (w.contains("bounds")) {
                const auto& b = w["bounds"];
                entry.bounds = CGRect{b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()};
            }
            if (entry.number)
                capturable_[static_cast<uint32_t>(*entry.number)] = w.value("capturable", true);
            windows_->push_back(entry);
        }
    }
    auto ownWindow = [&](const char* key) -> std::optional<OwnWindow> {
        if (!d.contains(key))
            return std::nullopt;
        return OwnWindow{d[key].value("number", 0u), d[key].value("title", "")};
    };
    ownMain_ = ownWindow("own_main_window");
    ownKey_ = ownWindow("own_key_window");
}

AXRef MemoryDesktop::axCreateApplication(int32_t pid) {
    applicationsCreated.push_back(pid);
    auto it = appElements_.find(pid);
    return it == appElements_.end() ? nullptr : it->second;
}

int MemoryDesktop::axCopyAttributeValue(const AXRef& element, const std::string& attribute, AXValue& value) {
    value = std::monostate{};
    auto node = std::dynamic_pointer_cast<Node>(element);
    if (!node)
        return kAXErrorFailure;
    ++attributeReads;
    ++readsByAttribute[attribute];
    if (duringRead)
        duringRead();
    readLog.emplace_back(node->id, attribute);
    if (readDelaySeconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(readDelaySeconds));
    const Json& attrs = node->attributes;
    if (listHas(attrs.value("fail", Json::array()), attribute))
        return kAXErrorFailure;
    int status = kAXErrorSuccess;
    if (attrs.contains("status") && attrs["status"].contains(attribute))
        status = attrs["status"][attribute].get<int>();

    if (attribute == "AXChildren") {
        value = asRefs(node->children);
        return status;
    }
    if (attribute == "AXWindows") {
        if (!attrs.contains("AXWindows") && node->windows.empty() && !attrs.value("has_windows", false))
            return kAXErrorNoValue;
        value = asRefs(node->windows);
        return status;
    }
    if (!attrs.contains(attribute))
        return kAXErrorNoValue;
    const Json& v = attrs[attribute];
    if (v.is_object() && v.contains("ref")) {
        auto target = findById(node->root.lock(), v["ref"].get<std::string>());
        if (!target)
            return kAXErrorNoValue;
        value = AXRef(target);
    } else if (v.is_string()) {
        value = v.get<std::string>();
    } else if (v.is_boolean()) {
        value = v.get<bool>();
    } else if (v.is_number()) {
        value = v.get<double>();
    } else if (v.is_array() && v.size() == 2 && attribute == "AXPosition") {
        value = AXPoint{v[0].get<double>(), v[1].get<double>()};
    } else if (v.is_array() && v.size() == 2 && attribute == "AXSize") {
        value = AXSize{v[0].get<double>(), v[1].get<double>()};
    } else {
        return kAXErrorNoValue;
    }
    return status;
}

AXWindowNumberFunction MemoryDesktop::axLookupWindowNumberFunction() {
    if (!windowNumberFunction_)
        return nullptr;
    return [](const AXRef& window, uint32_t& number) {
        auto node = std::dynamic_pointer_cast<Node>(window);
        if (!node || !node->attributes.contains("window_number"))
            return kAXErrorFailure;
        number = node->attributes["window_number"].get<uint32_t>();
        return kAXErrorSuccess;
    };
}

void MemoryDesktop::axWillReadChildren(const std::vector<AXRef>& elements) {
    std::vector<std::string> ids;
    for (const auto& element : elements)
        ids.push_back(elementId(element));
    childrenAnnounced.push_back(std::move(ids));
}

int MemoryDesktop::axCopyChildren(const AXRef& element, size_t most, AXValue& value) {
    childrenWanted.emplace_back(elementId(element), most);
    return DesktopInspection::axCopyChildren(element, most, value);
}

std::unique_ptr<AXObserver> MemoryDesktop::axCreateObserver(int32_t pid, AXObserverCallback callback) {
    if (failObserverCreation || pid <= 0)
        return nullptr;
    auto record = std::make_shared<ObserverRecord>();
    record->pid = pid;
    record->callback = std::move(callback);
    observers.push_back(record);
    return std::make_unique<MemoryObserver>(record);
}

std::optional<std::vector<WindowListEntry>> MemoryDesktop::cgWindowList() { return windows_; }

WindowImageFunction MemoryDesktop::cgLookupWindowImageFunction() {
    if (!imageFunction_)
        return nullptr;
    return [this](uint32_t number) {
        imagesRequested.push_back(number);
        auto it = capturable_.find(number);
        return it != capturable_.end() && it->second;
    };
}

std::optional<RunningApplication> MemoryDesktop::frontmostApplication() {
    if (!frontmost_)
        return std::nullopt;
    for (const auto& app : apps_)
        if (app.pid == *frontmost_)
            return app;
    return RunningApplication{*frontmost_, kActivationPolicyRegular, std::nullopt, std::nullopt};
}

std::string MemoryDesktop::elementId(const AXRef& element) {
    auto node = std::dynamic_pointer_cast<Node>(element);
    return node ? node->id : std::string();
}

AXRef MemoryDesktop::elementById(int32_t pid, const std::string& id) {
    auto it = appElements_.find(pid);
    return it == appElements_.end() ? nullptr : AXRef(findById(it->second, id));
}
