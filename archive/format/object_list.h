// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's list classes.
//
// TObjectList<T>: an array of T pointers that owns its items when
// DestroyObjects is set (the default). nullptr items are allowed. Capacity()
// grows in the engine's fixed steps: +4 up to 4, +8 up to 8, then
// + round(sqrt(capacity)) (0, 4, 8, 16, 20, 24, 29, 34, 40, ...).
//
// TSortedObjectList<T>: keeps its items ordered by the virtual Compare; Insert
// ignores the index it is given. With dupIgnore an item equal to one already
// held is not added and stays with the caller; dupError raises; dupAccept
// places the new item before the items equal to it.
//
// Misuse raises EListError; a failing call changes nothing.
#pragma once

#include "archive/format/errors.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace archive::format {

[[noreturn]] void ThrowListIndexError(int index);
[[noreturn]] void ThrowNotInList(const std::type_info& type);
[[nodiscard]] int NextListCapacity(int capacity);

inline constexpr int MaxListCapacity = 0x1FFFFFFE;

enum TDuplicates : std::uint8_t {
    dupIgnore = 0,
    dupAccept = 1,
    dupError = 2,
};

template <class T> class TObjectList {
public:
    TObjectList() = default;
    TObjectList(bool destroyObjects, int initialCapacity) : DestroyObjects(destroyObjects)
    {
        SetCapacity(initialCapacity);
    }
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    virtual ~TObjectList() { FreeAll(); }

    bool DestroyObjects = true;

    [[nodiscard]] int Count() const { return static_cast<int>(m_items.size()); }
    [[nodiscard]] int Capacity() const { return m_capacity; }

    void SetCapacity(int newCapacity)
    {
        if (newCapacity == m_capacity) {
            return;
        }
        if (newCapacity < Count() || newCapacity > MaxListCapacity) {
            ThrowListIndexError(newCapacity);
        }
        if (newCapacity == 0) {
            m_items = std::vector<T*>();
        } else {
            m_items.reserve(static_cast<std::size_t>(newCapacity));
        }
        m_capacity = newCapacity;
    }

    virtual int AddObject(T* item)
    {
        growIfFull();
        m_items.push_back(item);
        return Count() - 1;
    }

    virtual void Insert(int index, T* item) { insertAt(index, item); }

    void Delete(int index)
    {
        checkIndex(index);
        m_items.erase(m_items.begin() + index);
    }

    void FreeAt(int index)
    {
        checkIndex(index);
        T* item = m_items[index];
        Delete(index);
        if (DestroyObjects) {
            delete item;
        }
    }

    void FreeObject(T* item)
    {
        const int i = IndexOf(item);
        if (i < 0) {
            ThrowNotInList(typeid(T));
        }
        FreeAt(i);
    }

    void FreeAll()
    {
        if (DestroyObjects) {
            for (int i = 0; i < Count(); ++i) {
                delete m_items[i];
                m_items[i] = nullptr;
            }
        }
        Clear();
    }

    void Clear()
    {
        m_items = std::vector<T*>();
        m_capacity = 0;
    }
    void DeleteAll() { Clear(); }

    [[nodiscard]] virtual int IndexOf(const T* item) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (m_items[i] == item) {
                return i;
            }
        }
        return -1;
    }

    [[nodiscard]] T* First() const { return Items(0); }
    [[nodiscard]] T* Last() const { return Items(Count() - 1); }

    [[nodiscard]] T* Next(const T* item, bool forward) const
    {
        if (item == nullptr) {
            return forward ? First() : Last();
        }
        const int i = positionOf(item);
        if (i < 0) {
            ThrowNotInList(typeid(T));
        }
        const int n = forward ? i + 1 : i - 1;
        return (n >= 0 && n < Count()) ? m_items[n] : nullptr;
    }

    void Move(int curIndex, int newIndex)
    {
        if (curIndex == newIndex) {
            return;
        }
        checkIndex(curIndex);
        checkIndex(newIndex);
        T* item = m_items[curIndex];
        Delete(curIndex);
        Insert(newIndex, item);
    }

    void Pack()
    {
        for (int i = Count() - 1; i >= 0; --i) {
            if (m_items[i] == nullptr) {
                Delete(i);
            }
        }
    }

    [[nodiscard]] T* Items(int index) const
    {
        checkIndex(index);
        return m_items[index];
    }
    [[nodiscard]] T* operator[](int index) const { return Items(index); }
    virtual void SetItem(int index, T* item)
    {
        checkIndex(index);
        m_items[index] = item;
    }

    // Range-for over the items.
    T* const* begin() const { return m_items.data(); }
    T* const* end() const { return m_items.data() + m_items.size(); }

protected:
    void checkIndex(int index) const
    {
        if (index < 0 || index >= Count()) {
            ThrowListIndexError(index);
        }
    }

    void growIfFull()
    {
        // The reported capacity takes the engine's step; the storage grows
        // by itself.
        if (Count() == m_capacity) {
            const int next = NextListCapacity(m_capacity);
            if (next > MaxListCapacity) {
                ThrowListIndexError(next);
            }
            m_capacity = next;
        }
    }

    void insertAt(int index, T* item)
    {
        if (index < 0 || index > Count()) {
            ThrowListIndexError(index);
        }
        growIfFull();
        m_items.insert(m_items.begin() + index, item);
    }

    // Position of this very object (identity), whatever IndexOf means in a subclass.
    [[nodiscard]] int positionOf(const T* item) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (m_items[i] == item) {
                return i;
            }
        }
        return -1;
    }

private:
    // The items; the storage grows as a vector does, apart from the capacity
    // reported (a list of hundreds of thousands of entries would otherwise
    // be copied to a fresh array at each of its hundreds of steps).
    std::vector<T*> m_items;
    int m_capacity = 0;
};

template <class T> class TSortedObjectList : public TObjectList<T> {
public:
    explicit TSortedObjectList(TDuplicates duplicates) : m_duplicates(duplicates) {}

    [[nodiscard]] TDuplicates Duplicates() const { return m_duplicates; }

    [[nodiscard]] virtual const T* KeyOf(const T* item) const { return item; }
    [[nodiscard]] virtual int Compare(const T* key1, const T* key2) const = 0;

    // Binary search; Index receives the position of an equal item or the
    // insertion point. With dupAccept that is the first item not less than Key.
    virtual bool Search(const T* key, int& index) const
    {
        int lo = 0;
        int hi = this->Count() - 1;
        bool found = false;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const int c = Compare(KeyOf(this->Items(mid)), key);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) {
                    found = true;
                    if (m_duplicates != dupAccept) {
                        lo = mid;
                    }
                }
            }
        }
        index = lo;
        return found;
    }

    void Insert(int /*index*/, T* item) override
    {
        // Items usually come in order (entries by offset): behind the last
        // one without a search.
        const int count = this->Count();
        if (count > 0 && Compare(KeyOf(this->Items(count - 1)), KeyOf(item)) < 0) {
            this->insertAt(count, item);
            return;
        }
        int at = 0;
        if (Search(KeyOf(item), at)) {
            if (m_duplicates == dupIgnore) {
                return;
            }
            if (m_duplicates == dupError) {
                throw EListError("Duplicate Object index");
            }
        }
        this->insertAt(at, item);
    }

    int AddObject(T* item) override
    {
        Insert(0, item);
        return 0;
    }

    [[nodiscard]] int IndexOf(const T* item) const override
    {
        int at = 0;
        return Search(KeyOf(item), at) ? at : -1;
    }

    void SetItem(int, T*) override { throw EListError("Cannot <Put> an Object in a sorted list!"); }

private:
    TDuplicates m_duplicates;
};

} // namespace archive::format
