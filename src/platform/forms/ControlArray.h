#pragma once
// A control array: controls of one kind that share a name and are told apart by an index
// (Label14(0) to Label14(30), Line1(0) to Line1(8)). Each element's object name is "<name>(i)";
// the controls belong to their parent widget, the array only finds them.
//
//     platform::ControlArray<platform::Label> Label14{u"Label14"_s};
//     Label14.add(0, new platform::Label(body(), Label14.elementName(0), u"01"_s));
//     Label14[0]->setCaption(u"03"_s);
#include <QList>
#include <QPointer>
#include <QString>

#include <map>

namespace platform {

template <class T> class ControlArray {
  public:
    explicit ControlArray(QString name) : name_(std::move(name)) {}

    QString name() const { return name_; }
    QString elementName(int index) const { return name_ + u'(' + QString::number(index) + u')'; }

    // Takes the control as the element with this index (its object name is set to the element's name).
    T* add(int index, T* control) {
        control->setObjectName(elementName(index));
        items_[index] = control;
        return control;
    }
    // Forgets the element and deletes its control.
    void remove(int index) {
        auto it = items_.find(index);
        if (it == items_.end())
            return;
        if (it->second)
            it->second->deleteLater();
        items_.erase(it);
    }
    // The element, or null when the index is not present.
    T* operator[](int index) const {
        auto it = items_.find(index);
        return it == items_.end() ? nullptr : it->second.data();
    }
    bool contains(int index) const { return items_.count(index) != 0; }
    QList<int> indexes() const {
        QList<int> out;
        for (auto& e : items_)
            out.append(e.first);
        return out;
    }

  private:
    QString name_;
    std::map<int, QPointer<T>> items_;
};

} // namespace platform
